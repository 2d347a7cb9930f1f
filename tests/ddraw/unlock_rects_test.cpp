#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "surface_fixture.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddrawtest::Attached;
using ddrawtest::EmptyDesc;

constexpr DWORD kWidth = 64;
constexpr DWORD kHeight = 48;
constexpr LONG kPitch = 272;  // wider than a row, so that a pitch mistaken for width * 4 shows
constexpr RECT kLocked{10, 8, 40, 30};

// What a written pixel of the locked rectangle becomes: no two alike, none 0.
DWORD Written(LONG x, LONG y) { return 0x01000000u + DWORD(y) * 0x00010307u + DWORD(x) * 0x000B0D11u; }

bool Inside(LONG x, LONG y, const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class UnlockRectsTest : public ::testing::Test {
protected:
    UnlockRectsTest() : at(kWidth, kHeight, ddraw::kRgb32, kPitch) {}
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(at.Open()); }

    static BYTE* PixelAt(BYTE* address, const RECT& locked, LONG x, LONG y)
    {
        return address + std::size_t(y - locked.top) * kPitch + std::size_t(x - locked.left) * 4;
    }
    // Every pixel of the locked rectangle written, so that whatever an unlock sends differs.
    static void WriteAll(BYTE* address, const RECT& locked)
    {
        for (LONG y = locked.top; y < locked.bottom; ++y)
            for (LONG x = locked.left; x < locked.right; ++x) {
                const DWORD value = Written(x, y);
                std::memcpy(PixelAt(address, locked, x, y), &value, 4);
            }
    }
    bool Held(const RECT& rect)
    {
        DDSURFACEDESC desc = EmptyDesc();
        RECT copy = rect;
        const HRESULT result = at.surface->Lock(&copy, &desc, 0, nullptr);
        if (result == DD_OK) at.surface->Unlock(desc.lpSurface);
        return result == DDERR_SURFACEBUSY;
    }

    Attached at;
};

// The parts presented cover exactly the pixels of the rects inside the locked rectangle,
// apart from one another; the screen shows the new pixels there and the old ones
// everywhere else, though every pixel of the rectangle was written.
struct TellCase {
    const char* name;
    std::vector<RECT> told;
    std::vector<RECT> shown;  // the pixels expected on the screen: these rects' union
};

class UnlockRectsSend : public UnlockRectsTest, public ::testing::WithParamInterface<TellCase> {};

TEST_P(UnlockRectsSend, ExactlyThePixelsToldInsideTheLock)
{
    const TellCase& c = GetParam();
    BYTE* const address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    WriteAll(address, kLocked);
    ASSERT_EQ(at.surface->UnlockRects(address, c.told.data(), DWORD(c.told.size())), DD_OK);

    const std::vector<RECT>& parts = at.display.Presents();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const RECT& p = parts[i];
        EXPECT_TRUE(p.left < p.right && p.top < p.bottom) << "part " << i << " is empty";
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(p.left < parts[j].right && parts[j].left < p.right && p.top < parts[j].bottom &&
                         parts[j].top < p.bottom)
                << "parts " << i << " and " << j << " overlap";
    }
    for (LONG y = 0; y < LONG{kHeight}; ++y)
        for (LONG x = 0; x < LONG{kWidth}; ++x) {
            bool shown = false;
            for (const RECT& r : c.shown) shown = shown || Inside(x, y, r);
            int sent = 0;
            for (const RECT& p : parts) sent += Inside(x, y, p);
            ASSERT_EQ(sent, shown ? 1 : 0) << "pixel " << x << "," << y;
            ASSERT_EQ(at.display.Pixel(DWORD(x), DWORD(y)), shown ? Written(x, y) : 0u) << "pixel " << x << "," << y;
        }
    EXPECT_EQ(at.display.PresentCalls(), 1) << "the device hears of the unlock once";
    EXPECT_FALSE(Held(kLocked)) << "the lock ended";
}

INSTANTIATE_TEST_SUITE_P(
    Rects, UnlockRectsSend,
    ::testing::Values(
        TellCase{"one", {RECT{12, 10, 15, 14}}, {RECT{12, 10, 15, 14}}},
        TellCase{"apart", {RECT{12, 10, 15, 14}, RECT{30, 20, 31, 21}}, {RECT{12, 10, 15, 14}, RECT{30, 20, 31, 21}}},
        TellCase{
            "touching", {RECT{12, 10, 15, 14}, RECT{15, 12, 18, 16}}, {RECT{12, 10, 15, 14}, RECT{15, 12, 18, 16}}},
        TellCase{"crossing", {RECT{12, 14, 36, 16}, RECT{20, 9, 23, 28}}, {RECT{12, 14, 36, 16}, RECT{20, 9, 23, 28}}},
        TellCase{"one inside another", {RECT{14, 12, 20, 18}, RECT{12, 10, 30, 20}}, {RECT{12, 10, 30, 20}}},
        TellCase{"the same twice", {RECT{12, 10, 15, 14}, RECT{12, 10, 15, 14}}, {RECT{12, 10, 15, 14}}},
        TellCase{"three overlapping",
                 {RECT{12, 10, 20, 18}, RECT{16, 14, 24, 22}, RECT{18, 8, 22, 26}},
                 {RECT{12, 10, 20, 18}, RECT{16, 14, 24, 22}, RECT{18, 8, 22, 26}}},
        TellCase{"across the lock's edges",
                 {RECT{0, 0, 12, 12}, RECT{38, 28, 64, 48}},
                 {RECT{10, 8, 12, 12}, RECT{38, 28, 40, 30}}},
        TellCase{"outside the lock", {RECT{0, 0, 10, 48}, RECT{40, 0, 64, 48}, RECT{10, 30, 40, 48}}, {}},
        TellCase{"empty and inverted",
                 {RECT{20, 20, 20, 25}, RECT{25, 20, 22, 24}, RECT{12, 10, 13, 11}},
                 {RECT{12, 10, 13, 11}}},
        TellCase{"the most a LONG holds", {RECT{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}}, {kLocked}},
        TellCase{"none", {}, {}}),
    [](const ::testing::TestParamInfo<TellCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ' || ch == '\'') ch = '_';
        return name;
    });

TEST_F(UnlockRectsTest, IsRecordedWithItsArgumentsBeforeItRuns)
{
    BYTE* const address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    at.display.ClearCalls();
    const RECT told[] = {RECT{12, 10, 15, 14}, RECT{0, 0, 1, 1}};
    ASSERT_EQ(at.surface->UnlockRects(address, told, 2), DD_OK);
    ASSERT_EQ(at.display.CallNames(), std::vector<std::string>{"Surface.UnlockRects"});
    const Call& call = at.display.Calls()[0];
    EXPECT_EQ(call.self, reinterpret_cast<std::uintptr_t>(at.surface));
    EXPECT_EQ(call.args, (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(address),
                                                      reinterpret_cast<std::uintptr_t>(told), 2u}));
    EXPECT_EQ(call.rects, (std::vector<RECT>{told[0], told[1]}));
}

// A scripted answer comes back in place of the call: nothing presented, the lock held.
TEST_F(UnlockRectsTest, AScriptedResultIsReturnedWithoutUnlocking)
{
    BYTE* const address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    at.display.Script("UnlockRects", DDERR_GENERIC);
    const RECT told{12, 10, 15, 14};
    EXPECT_EQ(at.surface->UnlockRects(address, &told, 1), DDERR_GENERIC);
    EXPECT_EQ(at.display.PresentCalls(), 0);
    EXPECT_TRUE(Held(kLocked));
    EXPECT_EQ(at.surface->UnlockRects(address, &told, 1), DD_OK);
    EXPECT_FALSE(Held(kLocked));
}

// Null rects with a count are refused before anything happens, so the caller may give
// the same lock back properly; an address no lock gave is not locked, as for Unlock.
TEST_F(UnlockRectsTest, NullRectsWithACountAreInvalidAndKeepTheLock)
{
    BYTE* const address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    WriteAll(address, kLocked);
    EXPECT_EQ(at.surface->UnlockRects(address, nullptr, 1), DDERR_INVALIDPARAMS);
    EXPECT_EQ(at.display.PresentCalls(), 0);
    EXPECT_TRUE(Held(kLocked));
    const RECT told{12, 10, 15, 14};
    EXPECT_EQ(at.surface->UnlockRects(address + 4, &told, 1), DDERR_NOTLOCKED);
    EXPECT_TRUE(Held(kLocked));
    EXPECT_EQ(at.surface->UnlockRects(address, nullptr, 0), DD_OK);
    EXPECT_FALSE(Held(kLocked));
    EXPECT_TRUE(at.display.Presents().empty());
    EXPECT_EQ(at.surface->UnlockRects(address, nullptr, 0), DDERR_NOTLOCKED);
}

TEST_F(UnlockRectsTest, ALostScreenEndsTheLockWithNothingSent)
{
    BYTE* const address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    at.display.ChangeMode(kWidth, kHeight, ddraw::kRgb16);
    const RECT told{12, 10, 15, 14};
    EXPECT_EQ(at.surface->UnlockRects(address, &told, 1), DDERR_SURFACELOST);
    EXPECT_EQ(at.display.PresentCalls(), 0);
    EXPECT_EQ(at.surface->UnlockRects(address, &told, 1), DDERR_NOTLOCKED);
}

// A told unlock keeps what the changes are compared with right: after the next plain
// unlock the screen shows what the memory holds in all of the rectangle, a change back in
// a told part (which the screen shows now) included, and the write that was not told
// wherever the memory still holds it (a device may have read the screen back over it).
TEST_F(UnlockRectsTest, ALaterUnlockShowsWhatTheMemoryHolds)
{
    BYTE* address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    const DWORD told_value = 0x00ABCDEF;
    const DWORD untold_value = 0x00123456;
    std::memcpy(PixelAt(address, kLocked, 12, 10), &told_value, 4);
    std::memcpy(PixelAt(address, kLocked, 30, 20), &untold_value, 4);
    const RECT told{12, 10, 13, 11};
    ASSERT_EQ(at.surface->UnlockRects(address, &told, 1), DD_OK);
    ASSERT_EQ(at.display.Pixel(12, 10), told_value);
    ASSERT_EQ(at.display.Pixel(30, 20), 0u) << "not told, not sent";

    address = at.LockOrFail(&kLocked);
    ASSERT_NE(address, nullptr);
    const DWORD black = 0;
    std::memcpy(PixelAt(address, kLocked, 12, 10), &black, 4);
    std::vector<DWORD> memory;
    for (LONG y = kLocked.top; y < kLocked.bottom; ++y)
        for (LONG x = kLocked.left; x < kLocked.right; ++x) {
            DWORD value = 0;
            std::memcpy(&value, PixelAt(address, kLocked, x, y), 4);
            memory.push_back(value);
        }
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    std::size_t i = 0;
    for (LONG y = kLocked.top; y < kLocked.bottom; ++y)
        for (LONG x = kLocked.left; x < kLocked.right; ++x)
            ASSERT_EQ(at.display.Pixel(DWORD(x), DWORD(y)), memory[i++]) << "pixel " << x << "," << y;
    EXPECT_EQ(at.display.Pixel(12, 10), 0u);
}

// With other locks held, a told unlock ends its own alone and sends nothing of theirs,
// even where a rect it was told reaches into them.
TEST_F(UnlockRectsTest, OtherLocksStayHeldAndUntouched)
{
    const RECT left{0, 0, 20, 20};
    const RECT right{20, 0, 40, 20};
    BYTE* const a = at.LockOrFail(&left);
    BYTE* const b = at.LockOrFail(&right);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    WriteAll(a, left);
    WriteAll(b, right);
    const RECT told{10, 5, 30, 10};
    ASSERT_EQ(at.surface->UnlockRects(a, &told, 1), DD_OK);
    EXPECT_EQ(at.display.Presents(), (std::vector<RECT>{RECT{10, 5, 20, 10}}));
    EXPECT_FALSE(Held(left));
    EXPECT_TRUE(Held(right));
    EXPECT_EQ(at.display.Pixel(25, 7), 0u);
    ASSERT_EQ(at.surface->UnlockRects(b, &told, 1), DD_OK);
    EXPECT_EQ(at.display.Pixel(25, 7), Written(25, 7));
    EXPECT_EQ(at.display.Pixel(35, 7), 0u);
}

}  // namespace
