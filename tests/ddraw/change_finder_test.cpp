#include "ddraw/change_finder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ddraw/rect_merge.h"
#include "virtual/display.h"

using namespace ddraw;

namespace {

// A screen-sized memory and a finder over it, rows a little wider than the screen.
struct Screen {
    Screen(DWORD width, DWORD height, PixelFormat format, bool weigh = false, ChangeFinder::Clock clock = {})
        : finder(Mode(width, height, format), 1024, weigh, std::move(clock))
    {
        mode = Mode(width, height, format);
        memory.assign(std::size_t(mode.pitch) * height, 0x5A);
    }
    static DisplayMode Mode(DWORD width, DWORD height, PixelFormat format)
    {
        DisplayMode m;
        m.width = width;
        m.height = height;
        m.format = format;
        m.pitch = LONG(width * m.bytes_per_pixel() + 12);
        return m;
    }
    BYTE* Pixel(LONG x, LONG y)
    {
        return memory.data() + std::size_t(y) * std::size_t(mode.pitch) + std::size_t(x) * mode.bytes_per_pixel();
    }
    void Change(LONG x, LONG y) { Pixel(x, y)[0] ^= 0xFF; }
    void ChangeLastByte(LONG x, LONG y) { Pixel(x, y)[mode.bytes_per_pixel() - 1] ^= 0xFF; }
    // Pixels [left, right) of rows [top, bottom): each row's first pixel changes in its
    // first byte only and its last pixel in its last byte only, so that a run cut short
    // at either end, by a byte or a word, leaves a changed byte out.
    void Band(LONG left, LONG right, LONG top, LONG bottom)
    {
        for (LONG y = top; y < bottom; ++y) {
            Change(left, y);
            for (LONG x = left + 1; x + 1 < right; ++x) Pixel(x, y)[mode.bytes_per_pixel() / 2] ^= 0xFF;
            ChangeLastByte(right - 1, y);
        }
    }

    DisplayMode mode;
    std::vector<BYTE> memory;
    ChangeFinder finder;
};

// Right and bottom are exclusive, so RECT{7, 9, 8, 10} holds the single pixel 7,9.
bool Inside(LONG x, LONG y, const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// Rectangles that only share an edge do not meet, since the comparisons are strict; parts may
// touch but not overlap.
bool Meet(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// What every answer must be: parts within the rectangle, apart, few, and covering every
// pixel that differs from what the memory held at the lock.
void ExpectCovers(const std::vector<RECT>& parts, const RECT& rect, const std::vector<BYTE>& before, Screen& s)
{
    EXPECT_LE(parts.size(), ChangeFinder::kMostParts);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const RECT& p = parts[i];
        EXPECT_TRUE(p.left < p.right && p.top < p.bottom && p.left >= rect.left && p.top >= rect.top &&
                    p.right <= rect.right && p.bottom <= rect.bottom);
        // Starting at i + 1 tests each pair once and never a part against itself.
        for (std::size_t j = i + 1; j < parts.size(); ++j) EXPECT_FALSE(Meet(p, parts[j])) << i << " and " << j;
    }
    const std::size_t bytes = s.mode.bytes_per_pixel();
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        for (LONG x = rect.left; x < rect.right; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(s.mode.pitch) + std::size_t(x) * bytes;
            // Only the net difference counts: a pixel changed and then restored need not be
            // covered.
            if (std::memcmp(before.data() + at, s.memory.data() + at, bytes) == 0) continue;
            bool covered = false;
            for (const RECT& p : parts) covered = covered || Inside(x, y, p);
            EXPECT_TRUE(covered) << "changed pixel " << x << "," << y << " not sent";
        }
    }
}

struct Case {
    const char* name;
    PixelFormat format;
    DWORD width;
    DWORD height;
    RECT rect;
    std::function<void(Screen&)> write;
    std::vector<RECT> expected;  // exactly these parts
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ChangedParts : public ::testing::TestWithParam<Case> {};

TEST_P(ChangedParts, AreWhatTheCallerWrote)
{
    const Case& c = GetParam();
    Screen s(c.width, c.height, c.format);
    // Passing the whole rectangle as fetched makes the finder take its starting point from the
    // memory as it stands.
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), c.rect, c.rect));
    // The copy has to be taken after the lock and before the write, or ExpectCovers would have
    // nothing true to compare with.
    const std::vector<BYTE> before = s.memory;
    c.write(s);
    const std::vector<RECT> parts = s.finder.Changed(s.memory.data(), c.rect);
    ExpectCovers(parts, c.rect, before, s);
    // The vectors are compared element by element, so the order of the parts is checked as well as
    // their extent.
    EXPECT_EQ(parts, c.expected);

    // The shadow now holds the memory: an unlock that follows a lock with nothing written
    // sends nothing.
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), c.rect, RECT{}));
    // The empty fetch rectangle gives the finder no reason to copy the memory again, so an empty
    // answer here shows that the first Changed already stored the caller's pixels.
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), c.rect).empty());
}

// Against the device's newest presented memory instead of a shadow: the same parts, and
// no copy of the rectangle is kept.
TEST_P(ChangedParts, AreWhatTheCallerWroteAgainstTheNewestBuffer)
{
    const Case& c = GetParam();
    Screen s(c.width, c.height, c.format);
    const std::vector<BYTE> before = s.memory;
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), c.rect, c.rect, before.data()));
    c.write(s);
    const std::vector<RECT> parts = s.finder.Changed(s.memory.data(), c.rect);
    ExpectCovers(parts, c.rect, before, s);
    EXPECT_EQ(parts, c.expected);
    EXPECT_EQ(s.finder.ShadowBytes(), 0u);
}

const RECT kSmall{0, 0, 40, 20};
// Stands clear of all four screen edges, so there are pixels on every side that a comparison could
// wrongly take in.
const RECT kInner{5, 3, 35, 17};
const RECT kLarge{0, 0, 600, 400};

INSTANTIATE_TEST_SUITE_P(
    Rectangles, ChangedParts,
    ::testing::Values(
        Case{"NothingChanged", kRgb32, 40, 20, kSmall, [](Screen&) {}, {}},
        Case{"OnePixel", kRgb32, 40, 20, kSmall, [](Screen& s) { s.Change(7, 9); }, {RECT{7, 9, 8, 10}}},
        Case{"ChangedAndChangedBack", kRgb32, 40, 20, kSmall,
             [](Screen& s) {
                 s.Change(7, 9);
                 s.Change(7, 9);
             },
             {}},
        Case{"FirstAndLastPixelOfARow", kRgb32, 40, 20, kInner,
             [](Screen& s) {
                 s.Change(5, 8);
                 s.Change(34, 8);
             },
             {RECT{5, 8, 35, 9}}},
        Case{"FirstAndLastPixelOfTheRectangle", kRgb32, 40, 20, kInner,
             [](Screen& s) {
                 s.Change(5, 3);
                 s.Change(34, 16);
             },
             {kInner}},
        Case{"EverythingChanged", kRgb16, 40, 20, kInner,
             [](Screen& s) {
                 for (LONG y = kInner.top; y < kInner.bottom; ++y)
                     for (LONG x = kInner.left; x < kInner.right; ++x) s.Change(x, y);
             },
             {kInner}},
        Case{"OutsideTheRectangleIsNotLookedAt", kRgb32, 40, 20, kInner,
             [](Screen& s) {
                 s.Change(4, 3);
                 s.Change(35, 16);
                 s.Change(20, 2);
             },
             {}},
        Case{"LastByteOfAPackedPixel", kRgb24, 40, 20, kSmall, [](Screen& s) { s.Pixel(39, 19)[2] ^= 1; },
             {RECT{39, 19, 40, 20}}},
        Case{"LastByteOfA16BitPixel", kRgb16, 40, 20, kSmall, [](Screen& s) { s.ChangeLastByte(39, 19); },
             {RECT{39, 19, 40, 20}}},
        Case{"LastByteOfTheLastPixelOfARow", kRgb32, 40, 20, kInner, [](Screen& s) { s.ChangeLastByte(34, 10); },
             {RECT{34, 10, 35, 11}}},
        Case{"FirstByteOfTheFirstPixelOfARow", kRgb24, 40, 20, kInner, [](Screen& s) { s.Change(5, 10); },
             {RECT{5, 10, 6, 11}}},
        Case{"LastRowOfTheRectangle", kRgb32, 40, 20, kInner, [](Screen& s) { s.Band(5, 35, 16, 17); },
             {RECT{5, 16, 35, 17}}},
        Case{"ARowsRunFromEndToEnd", kRgb32, 600, 400, kLarge, [](Screen& s) { s.Band(0, 600, 7, 8); },
             {RECT{0, 7, 600, 8}}},
        Case{"TwoChangesFarApartAreSentApart", kRgb32, 600, 400, kLarge,
             [](Screen& s) {
                 s.Change(10, 10);
                 s.Change(590, 390);
             },
             {RECT{10, 10, 11, 11}, RECT{590, 390, 591, 391}}},
        Case{"TwoColumnsOnTheSameRowsAreSentApart", kRgb32, 600, 400, kLarge,
             [](Screen& s) {
                 for (LONG y = 100; y < 200; ++y) {
                     s.Change(100, y);
                     s.Change(400, y);
                 }
             },
             {RECT{100, 100, 101, 200}, RECT{400, 100, 401, 200}}},
        // The row under a column reaches into the block beside it: the column's rectangle,
        // grown by that row, overlaps the block's, and overlapping parts go as one.
        Case{"ARowReachingIntoAnotherChangeMakesOnePart", kRgb32, 600, 400, kLarge,
             [](Screen& s) {
                 for (LONG y = 0; y < 200; ++y) s.Change(100, y);
                 for (LONG y = 50; y < 200; ++y) s.Band(350, 500, y, y + 1);
                 s.Band(100, 352, 200, 201);
             },
             {RECT{100, 0, 500, 201}}},
        // Rows whose changes lie far apart are read as runs of their own: each keeps its ends.
        Case{"TwoBandsOnTheSameRowsKeepTheirEnds", kRgb32, 600, 400, kLarge,
             [](Screen& s) {
                 s.Band(100, 110, 100, 200);
                 s.Band(400, 410, 100, 200);
             },
             {RECT{100, 100, 110, 200}, RECT{400, 100, 410, 200}}},
        Case{"TwoBandsOfPackedPixels", kRgb24, 600, 400, kLarge,
             [](Screen& s) {
                 s.Band(100, 111, 100, 200);
                 s.Band(400, 411, 100, 200);
             },
             {RECT{100, 100, 111, 200}, RECT{400, 100, 411, 200}}},
        Case{"TwoBandsOf16BitPixels", kRgb16, 600, 400, kLarge,
             [](Screen& s) {
                 s.Band(100, 113, 100, 200);
                 s.Band(400, 413, 100, 200);
             },
             {RECT{100, 100, 113, 200}, RECT{400, 100, 413, 200}}},
        Case{"TwoBandsOfIndexedPixels", kIndexed8, 600, 400, kLarge,
             [](Screen& s) {
                 s.Band(101, 114, 100, 200);
                 s.Band(401, 414, 100, 200);
             },
             {RECT{101, 100, 114, 200}, RECT{401, 100, 414, 200}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeFinder, AnEllipseOfDotsIsSentAsFewSmallParts)
{
    Screen s(600, 400, kRgb32);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kLarge, kLarge));
    const std::vector<BYTE> before = s.memory;
    // Two rings of 32 dots each; at the first angle they fall on 450,200 and 454,200.
    for (int k = 0; k < 32; ++k)
        for (int r : {150, 154}) {
            const double a = k * 6.283185307179586 / 32;
            s.Change(LONG(300 + r * std::cos(a)), LONG(200 + r * 0.6 * std::sin(a)));
        }
    const std::vector<RECT> parts = s.finder.Changed(s.memory.data(), kLarge);
    ExpectCovers(parts, kLarge, before, s);
    // A single part around the dots would be about 309 by 186, over 57,000 pixels. The limit of
    // 24,000 below therefore fails unless the parts follow the ring.
    std::int64_t area = 0;
    for (const RECT& p : parts) area += std::int64_t{p.right - p.left} * (p.bottom - p.top);
    EXPECT_GT(parts.size(), 1u);
    EXPECT_LT(area, 600 * 400 / 10) << parts.size() << " parts";
}

// Changes so close that parts would cost more than their bounds go as one part.
TEST(ChangeFinder, DenseChangesAreSentAsOnePart)
{
    Screen s(600, 400, kRgb32);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kLarge, kLarge));
    // The last pixel changed is 596,398, which gives the exclusive bounds 597 and 399 expected
    // below.
    for (LONG y = 0; y < 400; y += 2)
        for (LONG x = 0; x < 600; x += 4) s.Change(x, y);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), kLarge), (std::vector<RECT>{RECT{0, 0, 597, 399}}));
}

// What the fetch wrote at a lock is the screen's, not the caller's: it is not sent back.
TEST(ChangeFinder, WhatTheFetchWroteIsNotAChange)
{
    Screen s(40, 20, kRgb32);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, kSmall));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kSmall).empty());

    s.Change(3, 3);  // the next fetch brings another client's drawing here
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{2, 2, 6, 6}));
    s.Change(30, 10);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), (std::vector<RECT>{RECT{30, 10, 31, 11}}));
}

// A lock inside the last one's rectangle, and one elsewhere, start from what the memory holds.
TEST(ChangeFinder, LocksOfOtherRectanglesStartFromTheMemory)
{
    Screen s(40, 20, kRgb32);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, kSmall));
    // Lies outside kInner, and the Changed call that follows stores it, so the smaller lock starts
    // with nothing outstanding.
    s.Change(1, 1);
    ASSERT_EQ(s.finder.Changed(s.memory.data(), kSmall).size(), 1u);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kInner, RECT{}));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kInner).empty());

    // A surface destroyed while locked: whatever it wrote is unknown to the shadow.
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}));
    s.Change(9, 9);
    // Takes the place of Changed for this lock. Without it the pixel at 9,9, which is inside
    // kInner, would still differ from the shadow and be reported at the next unlock.
    s.finder.Abandoned(kSmall);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kInner, RECT{}));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kInner).empty()) << "the memory as it is now is the start";
}

// Frames that change everything (video) are sent whole without being looked at, and the
// finder looks again now and then.
TEST(ChangeFinder, RestsWhileFramesChangeEverything)
{
    Screen s(40, 20, kRgb32);
    // Flips every pixel, so each frame differs everywhere from the one before it.
    auto whole_frame = [&] {
        for (LONG y = 0; y < 20; ++y)
            for (LONG x = 0; x < 40; ++x) s.Change(x, y);
    };
    int looked = 0;
    int first_rest = -1;
    for (int frame = 0; frame < 100; ++frame) {
        if (s.finder.Locked(s.memory.data(), kSmall, RECT{})) {
            ++looked;
            whole_frame();
            EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), std::vector<RECT>{kSmall});
        } else {
            if (first_rest < 0) first_rest = frame;
            whole_frame();
        }
    }
    // Frames 0 and 1 are looked at and both change everything, so the third lock is the first one
    // refused.
    EXPECT_EQ(first_rest, 2);
    // Two looks come before the rest, so a third proves that the finder tried again later.
    EXPECT_GE(looked, 3);
    EXPECT_LE(looked, 10) << "most frames are not looked at";

    // Back to small changes: after the rest they are found again.
    for (int frame = 0; frame < 40; ++frame) {
        if (!s.finder.Locked(s.memory.data(), kSmall, RECT{})) continue;
        // Each call flips the pixel again, so it differs from the shadow on every frame that is
        // looked at.
        s.Change(5, 5);
        EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), (std::vector<RECT>{RECT{5, 5, 6, 6}}));
    }
}

// Where another program draws all over the rectangle before every lock, copying what the
// fetch brought into the shadow each time would cost more than sending it all.
TEST(ChangeFinder, RestsWhileEveryFetchWritesEverything)
{
    Screen s(40, 20, kRgb32);
    EXPECT_TRUE(s.finder.Locked(s.memory.data(), kSmall, kSmall));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kSmall).empty());
    // This small fetch breaks the run of full ones, so the full fetch after it counts as the first
    // again and is still accepted.
    EXPECT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{1, 1, 3, 3})) << "a small fetch between";
    s.finder.Changed(s.memory.data(), kSmall);
    EXPECT_TRUE(s.finder.Locked(s.memory.data(), kSmall, kSmall));
    s.finder.Changed(s.memory.data(), kSmall);
    // Covers 640 of the 800 pixels: a fetch need not write the whole rectangle to count towards
    // the rest.
    EXPECT_FALSE(s.finder.Locked(s.memory.data(), kSmall, RECT{0, 0, 40, 16})) << "the second in a row";
    // Starts at 1 for the refusal just above; the bound of 1000 ends the loop if the rest never
    // does.
    int resting = 1;
    while (!s.finder.Locked(s.memory.data(), kSmall, RECT{}) && resting < 1000) ++resting;
    EXPECT_GT(resting, 10);
    s.Change(2, 2);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), (std::vector<RECT>{RECT{2, 2, 3, 3}}))
        << "after the rest the memory as it is is the start";
}

TEST(ChangeFinder, OffMeansEveryUnlockIsSentWhole)
{
    Screen s(40, 20, kRgb32);
    s.finder.SetEnabled(false);
    // The same first lock is accepted in the other tests, so the refusal comes from the switch
    // alone.
    EXPECT_FALSE(s.finder.Locked(s.memory.data(), kSmall, kSmall));
}

// ---- shadows packed to the rectangles locked ----

// Locks held at once each compare with a copy of their own rectangle, and the copies take
// what the rectangles hold, not the screen.
TEST(ChangeFinder, LocksHeldAtOnceEachHaveTheirShadow)
{
    Screen s(600, 400, kRgb32);
    const RECT a{10, 10, 110, 60};
    const RECT b{300, 200, 350, 390};
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), a, RECT{}));
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), b, RECT{}));
    EXPECT_EQ(s.finder.ShadowBytes(), std::size_t(Area(a) + Area(b)) * 4);
    s.Change(20, 20);
    s.Change(349, 389);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), b), (std::vector<RECT>{RECT{349, 389, 350, 390}}));
    EXPECT_EQ(s.finder.Changed(s.memory.data(), a), (std::vector<RECT>{RECT{20, 20, 21, 21}}));
}

// Past the most shadows the least recently locked is dropped, never one an open lock
// compares with: its changes are still found exactly.
TEST(ChangeFinder, OnlyTheLeastRecentlyLockedShadowIsDropped)
{
    Screen s(600, 400, kRgb32);
    const RECT held{0, 0, 50, 50};
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), held, RECT{}));
    s.Change(25, 25);
    for (LONG i = 1; i <= LONG(ChangeFinder::kMostShadows) + 2; ++i) {
        const RECT other{60 * i, 100, 60 * i + 50, 150};
        ASSERT_TRUE(s.finder.Locked(s.memory.data(), other, RECT{}));
        s.Change(60 * i + 1, 101);
        EXPECT_EQ(s.finder.Changed(s.memory.data(), other),
                  (std::vector<RECT>{RECT{60 * i + 1, 101, 60 * i + 2, 102}}));
        EXPECT_LE(s.finder.ShadowBytes(), ChangeFinder::kMostShadows * 50 * 50 * 4);
    }
    EXPECT_EQ(s.finder.Changed(s.memory.data(), held), (std::vector<RECT>{RECT{25, 25, 26, 26}}));

    // The one dropped first starts again from the memory as it is.
    const RECT first{60, 100, 110, 150};
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), first, RECT{}));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), first).empty());
}

// A rectangle moved by a pixel is compared with its own copy, and the copy of the old
// place, which missed what the moved one changed, is not used again.
TEST(ChangeFinder, ARectangleMovedByAPixelStartsAFreshShadow)
{
    Screen s(40, 20, kRgb16);
    const RECT moved{kInner.left + 1, kInner.top, kInner.right + 1, kInner.bottom};
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kInner, kInner));
    s.Change(5, 3);
    ASSERT_EQ(s.finder.Changed(s.memory.data(), kInner), (std::vector<RECT>{RECT{5, 3, 6, 4}}));

    ASSERT_TRUE(s.finder.Locked(s.memory.data(), moved, RECT{}));
    s.Change(35, 16);
    s.Change(20, 10);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), moved), (std::vector<RECT>{RECT{20, 10, 36, 17}}));
    EXPECT_EQ(s.finder.ShadowBytes(), std::size_t(Area(moved)) * 2);

    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kInner, RECT{}));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kInner).empty()) << "what the moved lock sent is not sent again";
}

// A lock compared with the newest buffer drops the shadow of its rectangle: the shadow
// misses what that unlock changed, so a later lock without one starts from the memory.
TEST(ChangeFinder, ALockAgainstTheNewestBufferDropsTheShadow)
{
    Screen s(40, 20, kRgb32);
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, kSmall));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kSmall).empty());
    ASSERT_GT(s.finder.ShadowBytes(), 0u);

    const std::vector<BYTE> newest = s.memory;
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}, newest.data()));
    EXPECT_EQ(s.finder.ShadowBytes(), 0u);
    s.Change(7, 7);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), (std::vector<RECT>{RECT{7, 7, 8, 8}}));

    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}));
    EXPECT_TRUE(s.finder.Changed(s.memory.data(), kSmall).empty());
}

// Where a part costs a few pixels (a request through a socket), two changes on a row
// with a few dozen unchanged pixels between them are two parts, not one run over the gap.
TEST(ChangeFinder, ACheapPartSplitsARowAtFewerUnchangedPixels)
{
    const DisplayMode mode = Screen::Mode(200, 10, kRgb32);
    std::vector<BYTE> memory(std::size_t(mode.pitch) * mode.height, 0);
    const RECT rect{0, 0, 200, 10};
    for (const std::int64_t cost : {std::int64_t(7), std::int64_t(1024)}) {
        ChangeFinder finder(mode, cost);
        ASSERT_TRUE(finder.Locked(memory.data(), rect, RECT{}));
        BYTE* row = memory.data() + 4 * std::size_t(mode.pitch);
        row[10 * 4] ^= 0xFF;
        row[50 * 4] ^= 0xFF;
        const std::vector<RECT> parts = finder.Changed(memory.data(), rect);
        if (cost == 7) {
            EXPECT_EQ(parts, (std::vector<RECT>{RECT{10, 4, 11, 5}, RECT{50, 4, 51, 5}}));
        } else {
            EXPECT_EQ(parts, (std::vector<RECT>{RECT{10, 4, 51, 5}})) << "a costly part is worth the gap";
        }
    }
}

// A told unlock that compared against the device's newest buffer leaves that buffer
// holding writes it never presented, so it is no picture of the screen for the next
// lock: a program that keeps naming its changes is spared a copy at every lock, and an
// unlock that does not name them is sent whole, once; then the buffer is compared again.
TEST(ChangeFinder, AfterAToldUnlockTheDevicesMemoryIsNotComparedAgainst)
{
    Screen s(40, 20, kRgb32);
    std::vector<BYTE> newest = s.memory;
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}, newest.data()));
    s.Change(7, 7);  // told
    s.Change(9, 9);  // not told, so not presented
    s.finder.Told(s.memory.data(), kSmall, {RECT{7, 7, 8, 8}});

    for (int told = 0; told < 3; ++told) {
        ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}, newest.data()));
        EXPECT_EQ(s.finder.ShadowBytes(), 0u) << "no copy made for a program that names its changes";
        s.finder.Told(s.memory.data(), kSmall, {});
    }
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}, newest.data()));
    EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), (std::vector<RECT>{kSmall}))
        << "the untold pixel may differ from the screen: sent whole, not against the device's memory";

    newest = s.memory;
    ASSERT_TRUE(s.finder.Locked(s.memory.data(), kSmall, RECT{}, newest.data()));
    s.Change(8, 8);
    EXPECT_EQ(s.finder.Changed(s.memory.data(), kSmall), (std::vector<RECT>{RECT{8, 8, 9, 9}}));
    EXPECT_EQ(s.finder.ShadowBytes(), 0u);
}

// ---- resting where comparing costs more than presenting whole ----

// The finder on a display whose presents take what they cost, timed on a clock the test
// moves: a look's pass over the rectangle takes `compare`, its present `parts`, and a
// present of the whole rectangle `whole` nanoseconds. Each look changes one pixel.
struct Weighed {
    Weighed()
        : s(600, 400, kRgb32, true, [this] {
              ++reads;
              return now += step;
          })
    {}

    // One frame; whether it was looked at. `written`: what the lock's fetch wrote.
    bool Frame(RECT written = RECT{})
    {
        if (!s.finder.Locked(s.memory.data(), kLarge, written)) {
            const std::int64_t started = s.finder.Now();
            now += whole;
            s.finder.Presented(kLarge, false, started);
            return false;
        }
        s.Change(9, 9);
        step = compare;
        const std::vector<RECT> parts = s.finder.Changed(s.memory.data(), kLarge);
        EXPECT_EQ(parts, (std::vector<RECT>{RECT{9, 9, 10, 10}}));
        step = 0;
        const std::int64_t started = s.finder.Now();
        now += this->parts;
        s.finder.Presented(kLarge, true, started);
        return true;
    }
    // Frames until the next look, counting the one that looks; 0 when none looks in `most`.
    int FramesToNextLook(int most)
    {
        for (int frame = 1; frame <= most; ++frame)
            if (Frame()) return frame;
        return 0;
    }
    // Looks until the next rest starts, counting the look before it; 0 when none does.
    int LooksToNextRest(int most)
    {
        for (int frame = 1; frame <= most; ++frame) {
            Frame();
            if (!s.finder.Locked(s.memory.data(), kLarge, RECT{})) {
                Presented();
                return frame;
            }
            s.finder.Abandoned(kLarge);
        }
        return 0;
    }
    void Presented() { s.finder.Presented(kLarge, false, s.finder.Now()); }

    std::int64_t now = 0;
    std::int64_t step = 0;
    int reads = 0;
    std::int64_t compare = 100'000;
    std::int64_t parts = 50'000;
    std::int64_t whole = 400'000;
    Screen s;
};

TEST(ChangeFinderCost, NoRestBeforeEnoughLooksEvenWhereComparingLoses)
{
    Weighed w;
    w.whole = 1'000;
    for (std::size_t frame = 0; frame < ChangeFinder::kSamples; ++frame) EXPECT_TRUE(w.Frame()) << frame;
    EXPECT_FALSE(w.Frame()) << "then a rest times presenting whole";
}

// Frames changing everything rest at once, as without timing; the looks around that rest
// still count towards the first weighed one.
TEST(ChangeFinderCost, NoRestForCostBeforeEnoughLooksInAll)
{
    Weighed w;
    w.whole = 1'000;
    auto whole_frame = [&] {
        for (LONG y = 0; y < 400; ++y)
            for (LONG x = 0; x < 600; ++x) w.s.Change(x, y);
    };
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(w.s.finder.Locked(w.s.memory.data(), kLarge, RECT{}));
        whole_frame();
        w.s.finder.Changed(w.s.memory.data(), kLarge);
        w.s.finder.Presented(kLarge, true, w.s.finder.Now());
    }
    const int rest = w.FramesToNextLook(200);
    ASSERT_GT(rest, 10);
    for (std::size_t look = 1; look < ChangeFinder::kSamples - 2; ++look) EXPECT_TRUE(w.Frame()) << look;
    EXPECT_FALSE(w.Frame());
}

TEST(ChangeFinderCost, LooksForGoodWhereComparingWins)
{
    Weighed w;
    EXPECT_EQ(w.LooksToNextRest(100), int(ChangeFinder::kSamples)) << "the rest that times presenting whole";
    const int probe = w.FramesToNextLook(100);
    EXPECT_GT(probe, 1);
    EXPECT_EQ(w.LooksToNextRest(600), 0);
}

// Each look that loses again rests longer; once comparing wins, it looks until presenting
// whole is timed again, and the rest that follows a later loss is short again.
TEST(ChangeFinderCost, RestsLongerWhileComparingKeepsLosing)
{
    Weighed w;
    w.whole = 10'000;
    ASSERT_GT(w.LooksToNextRest(100), 0);
    std::vector<int> rests;
    for (int round = 0; round < 5; ++round) {
        rests.push_back(w.FramesToNextLook(2000));
        ASSERT_GT(rests.back(), 0);
        ASSERT_GT(w.LooksToNextRest(100), 0);
    }
    for (std::size_t i = 1; i < rests.size(); ++i) EXPECT_GE(rests[i], rests[i - 1]);
    EXPECT_GE(rests.back(), 4 * rests.front());

    w.whole = 1'000'000;
    ASSERT_GT(w.FramesToNextLook(2000), 0);
    EXPECT_EQ(w.LooksToNextRest(300), 0) << "comparing wins now";
    w.whole = 10'000;
    ASSERT_GT(w.LooksToNextRest(2000), 0) << "presenting whole is timed again now and then";
    ASSERT_GT(w.FramesToNextLook(2000), 0);
    ASSERT_GT(w.LooksToNextRest(100), 0);
    EXPECT_LT(w.FramesToNextLook(2000), rests.back());
}

// Another client drawing into the rectangle ends a rest at once: the lock whose fetch
// brought its drawing looks, and from the memory as the fetch left it.
TEST(ChangeFinderCost, AFetchThatWroteEndsTheRest)
{
    Weighed w;
    w.whole = 1'000;
    ASSERT_GT(w.LooksToNextRest(100), 0);
    ASSERT_FALSE(w.Frame());
    w.s.Change(300, 300);  // the other client's drawing, brought by the fetch
    EXPECT_TRUE(w.Frame(RECT{300, 300, 301, 301}));
    EXPECT_TRUE(w.Frame());
}

// Where presents return before the display works, finding always pays: no clock is read
// and no rest starts however long the passes take.
TEST(ChangeFinderCost, NotWeighedWherePresentsDoNotWait)
{
    int reads = 0;
    Screen s(600, 400, kRgb32, false, [&] {
        ++reads;
        return std::int64_t{0};
    });
    for (int frame = 0; frame < 200; ++frame) {
        ASSERT_TRUE(s.finder.Locked(s.memory.data(), kLarge, RECT{})) << frame;
        s.Change(9, 9);
        s.finder.Changed(s.memory.data(), kLarge);
        s.finder.Presented(kLarge, true, s.finder.Now());
    }
    EXPECT_EQ(reads, 0);
}

}  // namespace
