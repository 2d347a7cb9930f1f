#include "scanpane/kernel/time.h"

#include <chrono>
#include <thread>

namespace kernel {
namespace {

class SystemClock final : public Clock {
public:
    DWORD ticks() override
    {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        // Truncation to 32 bits is the wrap-around the tick count is defined to have.
        return static_cast<DWORD>(static_cast<std::uint64_t>(ms.count()));
    }

    void sleep(DWORD milliseconds) override
    {
        // sleep_for on the steady clock never returns early.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

SystemClock system_clock;
Clock* current = &system_clock;

Clock& active_clock() { return *current; }

}  // namespace

ClockScope::ClockScope(Clock& clock) : previous_(current) { current = &clock; }
ClockScope::~ClockScope() { current = previous_; }

DWORD GetTickCount() { return kernel::active_clock().ticks(); }
void Sleep(DWORD milliseconds) { kernel::active_clock().sleep(milliseconds); }

}  // namespace kernel
