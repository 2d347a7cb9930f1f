/*
 * Fills a locked control with a known byte, ends the lock through the Unlock overload that takes
 * rectangles, and checks both the UnlockRects call the display recorded and the pixels that then
 * show. The table-driven test covers how client rectangles are clipped, shifted and counted. The
 * two screen tests cover which pixels appear and what a failing surface does to the caller. Each
 * test builds its own display and form, so no lock or scripted result carries over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scanpane_fixture.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

// The control at client (0, 0) of a form whose client area starts at (100, 50), 366 x 270.
constexpr RECT kOnScreen{100, 50, 466, 320};

// What the control asked of the surface, in surface coordinates, and what then shows.
struct TellCase {
    const char* name;
    std::vector<RECT> told;  // client coordinates
    // -1 is taken by the test itself, so the negative count case has to use another value, -5.
    Integer count;           // passed as Count (-1: the size of told)
    bool null_rects;
    std::vector<RECT> asked;  // what UnlockRects was given, surface coordinates
};

class ScanpaneUnlockRects : public ::testing::TestWithParam<TellCase> {};

TEST_P(ScanpaneUnlockRects, TellsTheSurfaceInItsCoordinatesClippedToTheControl)
{
    const TellCase& c = GetParam();
    ScanpaneFixture f(ddraw::kRgb32);
    TScanpane* pane = f.Create();
    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    // Goes row by row because the pitch spans a whole screen line, more than the control's 366 * 4
    // bytes.
    for (Integer y = 0; y < pane->Height(); ++y) std::memset(address + y * pane->DPitch(), 0x7F, 366 * 4);
    f.display.ClearCalls();

    const Integer count = c.count != -1 ? c.count : static_cast<Integer>(c.told.size());
    pane->Unlock(address, c.null_rects ? nullptr : c.told.data(), count);

    const auto calls = f.display.CallsTo("UnlockRects");
    // One call is expected even for a zero or negative count or null rects: an empty list still
    // has to reach the surface to end the lock.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], reinterpret_cast<std::uintptr_t>(address));
    EXPECT_EQ(calls[0].rects, c.asked);
    EXPECT_TRUE(f.display.CallsTo("Unlock").empty());
    // The lock ended whatever was told: the control locks again.
    address = pane->Lock();
    ASSERT_NE(address, nullptr);
    pane->Unlock(address);
}

// Clipping comes first, then the shift by (100, 50): {-10, -10, 5, 5} becomes {0, 0, 5, 5}, then
// {100, 50, 105, 55}. Shifting first would overflow on the extreme values in "far outside".
// Rectangles clipped to zero width are still passed on, not dropped.
INSTANTIATE_TEST_SUITE_P(
    Rects, ScanpaneUnlockRects,
    ::testing::Values(TellCase{"inside",
                               {RECT{1, 2, 3, 4}, RECT{360, 260, 366, 270}},
                               -1,
                               false,
                               {RECT{101, 52, 103, 54}, RECT{460, 310, 466, 320}}},
                      TellCase{"across the edges",
                               {RECT{-10, -10, 5, 5}, RECT{300, 200, 5000, 5000}},
                               -1,
                               false,
                               {RECT{100, 50, 105, 55}, RECT{400, 250, 466, 320}}},
                      TellCase{"far outside",
                               {RECT{-2147483647 - 1, 0, -1, 10}, RECT{400, 0, 2147483647, 2147483647}},
                               -1,
                               false,
                               {RECT{100, 50, 100, 60}, RECT{466, 50, 466, 320}}},
                      TellCase{
                          "the first of two", {RECT{1, 2, 3, 4}, RECT{5, 6, 7, 8}}, 1, false, {RECT{101, 52, 103, 54}}},
                      TellCase{"none", {RECT{1, 2, 3, 4}}, 0, false, {}},
                      TellCase{"a negative count", {RECT{1, 2, 3, 4}}, -5, false, {}},
                      TellCase{"null rects", {}, 3, true, {}}),
    [](const ::testing::TestParamInfo<TellCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// The pixels told show; those written beside them do not, yet.
TEST(ScanpaneUnlockRectsScreen, ShowsOnlyWhatWasTold)
{
    ScanpaneFixture f(ddraw::kRgb32);
    TScanpane* pane = f.Create();
    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    for (Integer y = 0; y < pane->Height(); ++y) std::memset(address + y * pane->DPitch(), 0x7F, 366 * 4);
    const RECT told{10, 20, 12, 21};
    pane->Unlock(address, &told, 1);
    for (LONG y = kOnScreen.top; y < kOnScreen.bottom; ++y)
        for (LONG x = kOnScreen.left; x < kOnScreen.right; ++x) {
            // Right and bottom are exclusive, so {10, 20, 12, 21} covers just screen pixels (110,
            // 70) and (111, 70).
            const bool inside = x >= 110 && x < 112 && y == 70;
            ASSERT_EQ(f.display.Pixel(DWORD(x), DWORD(y)), inside ? 0x7F7F7F7Fu : 0u) << x << "," << y;
        }
}

TEST(ScanpaneUnlockRectsScreen, AFailingSurfaceRaisesNothing)
{
    ScanpaneFixture f(ddraw::kRgb32);
    TScanpane* pane = f.Create();
    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    // Unlike a failed Lock, which raises EExternalException, a failed unlock stays silent. The
    // script covers one call; the second Unlock repeats the same address without it.
    f.display.Script("UnlockRects", DDERR_SURFACELOST);
    const RECT told{10, 20, 12, 21};
    EXPECT_NO_THROW(pane->Unlock(address, &told, 1));
    EXPECT_NO_THROW(pane->Unlock(address, &told, 1));
}

}  // namespace
