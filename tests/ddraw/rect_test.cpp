/*
 * Checks the rectangle helpers on half-open rectangles, where left and top are inside and right
 * and bottom lie just outside. Most tests walk a table of named cases holding inputs and expected
 * answers; one folds Union over a list instead. They share only constants, so their order does not
 * matter. The cases lean on touching edges, empty and inverted rectangles, and coordinates at
 * LONG's limits, where 32-bit arithmetic would overflow.
 */
#include "ddraw/rect.h"

#include <cstdint>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

using namespace kernel;
using namespace ddraw;

namespace kernel {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in RECT's namespace for
// failures to show the edges readably.
static void PrintTo(const RECT& r, std::ostream* os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace kernel

namespace {

constexpr LONG kMin = std::numeric_limits<LONG>::min();
constexpr LONG kMax = std::numeric_limits<LONG>::max();
// Where Area is expected to stop when the true product does not fit in 64 signed bits.
constexpr std::int64_t kMost64 = std::numeric_limits<std::int64_t>::max();

struct SizeCase {
    const char* name;
    RECT r;
    bool empty;
    std::int64_t area;
};

TEST(Rect, EmptinessAndAreaAtEveryExtreme)
{
    // Inverting both sides must not cancel out: for {10, 10, 0, 0} the differences are -10 and
    // -10, whose product is 100, yet the area has to be 0.
    const SizeCase cases[] = {
        {"OnePixel", {3, 4, 4, 5}, false, 1},
        {"Ordinary", {10, 20, 30, 25}, false, 100},
        {"AllZero", {0, 0, 0, 0}, true, 0},
        {"ZeroWidth", {5, 0, 5, 10}, true, 0},
        {"ZeroHeight", {0, 5, 10, 5}, true, 0},
        {"InvertedHorizontally", {10, 0, 0, 10}, true, 0},
        {"InvertedVertically", {0, 10, 10, 0}, true, 0},
        {"InvertedBothWays", {10, 10, 0, 0}, true, 0},
        {"InvertedAcrossTheWholeRange", {kMax, kMax, kMin, kMin}, true, 0},
        // Widths past LONG's range, counted without overflow.
        {"FullWidthOneRow", {kMin, 0, kMax, 1}, false, 0xFFFFFFFFLL},
        {"FullHeightOneColumn", {0, kMin, 1, kMax}, false, 0xFFFFFFFFLL},
        {"HalfRangeSquare", {0, 0, kMax, kMax}, false, std::int64_t{kMax} * kMax},
        {"FullWidthHalfHeight", {kMin, 0, kMax, 0x7FFFFFFF}, false, 0xFFFFFFFFLL * 0x7FFFFFFFLL},
        // (2^32 - 1)^2 is past INT64_MAX: the most that can be said.
        {"WholeRange", {kMin, kMin, kMax, kMax}, false, kMost64},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Empty(c.r), c.empty);
        EXPECT_EQ(Area(c.r), c.area);
    }
}

struct PairCase {
    const char* name;
    RECT a;
    RECT b;
    bool overlap;
    RECT bounds;  // Union(a, b)
    // Asked in this direction only. It is true for an empty b, even when a is empty too.
    bool a_contains_b;
};

TEST(Rect, PairsOverlapJoinAndContainAsHalfOpenRectangles)
{
    const RECT box{10, 10, 20, 20};
    // With box ending at 20, a rectangle starting at 19 shares the single pixel {19, 19, 20, 20},
    // while one starting at 20 shares none.
    const PairCase cases[] = {
        {"Same", box, box, true, box, true},
        {"InsideTouchingNoEdge", box, {12, 12, 18, 18}, true, box, true},
        {"InsideOnTheFarEdges", box, {15, 15, 20, 20}, true, box, true},
        {"OnePixelPastTheRight", box, {15, 15, 21, 20}, true, {10, 10, 21, 20}, false},
        {"CrossingTheTopLeft", box, {5, 5, 11, 11}, true, {5, 5, 20, 20}, false},
        {"SharingTheCornerPixel", box, {19, 19, 30, 30}, true, {10, 10, 30, 30}, false},
        // Edges that touch share no pixel.
        {"TouchingOnTheRight", box, {20, 10, 30, 20}, false, {10, 10, 30, 20}, false},
        {"TouchingBelow", box, {10, 20, 20, 30}, false, {10, 10, 20, 30}, false},
        {"TouchingAtACorner", box, {20, 20, 30, 30}, false, {10, 10, 30, 30}, false},
        {"TouchingOnTheLeft", box, {0, 10, 10, 20}, false, {0, 10, 20, 20}, false},
        {"FarApart", box, {100, 100, 110, 110}, false, {10, 10, 110, 110}, false},
        // An empty side holds no pixel: it overlaps nothing, adds nothing to bounds and
        // lies in any rectangle, wherever its edges are.
        {"ZeroWidthInside", box, {15, 12, 15, 18}, false, box, true},
        {"ZeroHeightOutside", box, {50, 50, 60, 50}, false, box, true},
        {"InvertedAcrossIt", box, {25, 25, 5, 5}, false, box, true},
        {"EmptyFirst", {50, 50, 50, 60}, box, false, box, false},
        {"BothEmpty", {0, 0, 0, 0}, {5, 5, 5, 9}, false, {5, 5, 5, 9}, true},
        {"AcrossTheWholeRange", {kMin, kMin, kMax, kMax}, box, true, {kMin, kMin, kMax, kMax}, true},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Overlap(c.a, c.b), c.overlap);
        EXPECT_EQ(Overlap(c.b, c.a), c.overlap);
        // Only emptiness is compared, so the edges Intersect returns for rectangles that do not
        // meet are left open.
        EXPECT_EQ(!Empty(Intersect(c.a, c.b)), c.overlap);
        EXPECT_EQ(Union(c.a, c.b), c.bounds);
        EXPECT_EQ(Contains(c.a, c.b), c.a_contains_b);
        if (c.overlap) {
            // What both hold is inside each, and its pixels are counted by both.
            const RECT both = Intersect(c.a, c.b);
            EXPECT_TRUE(Contains(c.a, both));
            EXPECT_TRUE(Contains(c.b, both));
            EXPECT_LE(Area(both), Area(c.a));
            EXPECT_LE(Area(both), Area(c.b));
        }
    }
}

TEST(Rect, UnionGrowsBoundsFromAnEmptyStart)
{
    // Union is used to grow bounds from an empty start: the start never leaks into them.
    RECT bounds{};
    // The first and third are empty and must add nothing. The second gives {30, 40, 31, 41}; the
    // last pulls left and top to 20 and 10. A leaked start would leave left and top at 0.
    for (const RECT& r : {RECT{5, 5, 5, 5}, RECT{30, 40, 31, 41}, RECT{0, 0, 0, 9}, RECT{20, 10, 25, 12}})
        bounds = Union(bounds, r);
    EXPECT_EQ(bounds, (RECT{20, 10, 31, 41}));
    EXPECT_EQ(Union(RECT{1, 1, 1, 1}, RECT{2, 2, 2, 2}), (RECT{2, 2, 2, 2}));
}

struct SurfaceCase {
    const char* name;
    RECT r;
    // Unsigned, unlike the edges: 0xFFFFFFFF squeezed into a LONG would become -1, and the
    // WiderThanLong case would fail.
    DWORD width;
    DWORD height;
    bool within;
};

TEST(Rect, WithinSurfaceIsANonEmptyRectangleOfIt)
{
    // Right and bottom may equal the size: a 64 by 48 surface accepts {63, 47, 64, 48} but not a
    // right edge of 65. HugeCoordinates is only 15 wide, so its position must rule it out, not its
    // size.
    const SurfaceCase cases[] = {
        {"Whole", {0, 0, 64, 48}, 64, 48, true},
        {"LastPixel", {63, 47, 64, 48}, 64, 48, true},
        {"PastTheRight", {60, 0, 65, 10}, 64, 48, false},
        {"PastTheBottom", {0, 40, 10, 49}, 64, 48, false},
        {"NegativeLeft", {-1, 0, 10, 10}, 64, 48, false},
        {"NegativeTop", {0, -1, 10, 10}, 64, 48, false},
        {"ZeroWidth", {10, 10, 10, 20}, 64, 48, false},
        {"Inverted", {20, 20, 10, 10}, 64, 48, false},
        {"OfAnEmptySurface", {0, 0, 1, 1}, 0, 0, false},
        // A surface wider than LONG reaches holds every rectangle with LONG's edges.
        {"WiderThanLong", {0, 0, kMax, kMax}, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {"HugeCoordinates", {0x7FFFFFF0, 0, kMax, 10}, 64, 48, false},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WithinSurface(c.r, c.width, c.height), c.within);
    }
}

}  // namespace
