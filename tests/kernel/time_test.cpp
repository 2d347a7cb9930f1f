#include <gtest/gtest.h>

#include <chrono>

#include "scanpane/kernel/time.h"

using namespace kernel;

namespace {

class FakeClock final : public kernel::Clock {
public:
    DWORD now = 0;
    DWORD slept = 0;
    DWORD ticks() override { return now; }
    void sleep(DWORD ms) override
    {
        slept += ms;
        now += ms;
    }
};

TEST(Time, SleepLastsAtLeastTheTimeAsked)
{
    const auto before = std::chrono::steady_clock::now();
    const DWORD ticks_before = GetTickCount();
    Sleep(15);
    const auto elapsed = std::chrono::steady_clock::now() - before;
    EXPECT_GE(elapsed, std::chrono::milliseconds(15));
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - ticks_before), 15u);
}

TEST(Time, ScopedClockReplacesAndRestoresTheSystemClock)
{
    FakeClock fake;
    fake.now = 0xFFFFFFF0u;  // just before the 32-bit wrap
    {
        kernel::ClockScope scope(fake);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
        Sleep(0x20);
        EXPECT_EQ(fake.slept, 0x20u);
        EXPECT_EQ(GetTickCount(), 0x10u);  // wrapped, as the tick count does
    }
    // The system clock again: it does not read the fake's value, and it sleeps for real.
    const DWORD a = GetTickCount();
    Sleep(2);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - a), 2u);
    EXPECT_EQ(fake.slept, 0x20u);
}

}  // namespace
