// Where the X11 driver sends a rectangle of the screen: one piece of the root, or one
// piece for each of the program's viewable windows that the rectangle covers, clipped to
// the window and at window coordinates. And the SCANPANE_PRESENT values it accepts.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "x11/present_choice.h"
#include "x11/present_target.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddraw::Piece;
using ddraw::PresentWay;
using ddraw::Span;
using x11::ProgramWindow;

// These tests need no X server, because window ids and positions are plain numbers. ProgramWindow
// records go into a registry, a PresentTarget is built over the root's id and that registry, and
// Pieces turns a screen rectangle into the pieces to send. A piece names its drawable, the
// position inside that drawable and the part of the screen it covers, so in the window way its
// position is the covered part's corner minus the window's origin. The last test stands apart and
// checks how the setting's text is parsed and how a bad value is reported.
constexpr Window kRoot = 0x100;

ProgramWindow At(Window id, int x, int y, unsigned width, unsigned height, bool viewable = true)
{
    return ProgramWindow{id, x, y, width, height, viewable};
}

// Each call builds a fresh registry, so no window carries over from one case to the next. Windows
// are entered in the order given, which the expected order of pieces relies on.
std::vector<Piece> PiecesOf(const std::vector<ProgramWindow>& windows, const Span& span)
{
    x11::ProgramWindows registry;
    for (const ProgramWindow& window : windows) registry.Update(window);
    ddraw::PresentTarget target(kRoot, registry);
    return target.Pieces(PresentWay::Windows, span);
}

TEST(PresentTarget, RootWayIsTheRectangleItselfOnTheRootWhateverWindowsThereAre)
{
    x11::ProgramWindows registry;
    registry.Update(At(7, 10, 10, 50, 50));
    ddraw::PresentTarget target(kRoot, registry);
    const Span span(247, 119, 366, 270);
    // Root coordinates are screen coordinates, so the position repeats the span's corner. The
    // registered window ends at 60,60 and does not reach the span, so the window way would give no
    // piece here.
    EXPECT_EQ(target.Pieces(PresentWay::Root, span), (std::vector<Piece>{{kRoot, 247, 119, span}}));
}

TEST(PresentTarget, WindowWayClipsTheRectangleToEachCoveredWindowAtWindowCoordinates)
{
    struct Case {
        const char* name;
        std::vector<ProgramWindow> windows;
        Span span;
        // Vectors compare element by element, so a missing, extra or reordered piece fails the
        // case. Window 9 comes before 7 where it was registered first, so the order does not
        // follow the ids.
        std::vector<Piece> expected;
    };
    // Worked example for the bottom-right corner: the window ends at 500,350 and the span starts
    // at 490,340, leaving 10 by 10 pixels at 490 - 100 = 390 and 340 - 50 = 290 inside the window.
    // Right and bottom edges are exclusive, so a span ending at 100 shares nothing with a window
    // starting there. In the last case the window's right edge, INT_MAX + 90, does not fit in an
    // int, yet the overlap from INT_MAX - 10 to INT_MAX - 5 must still come out 5 wide.
    const Case cases[] = {
        {"the form's client area exactly",
         {At(7, 247, 119, 366, 270)},
         Span(247, 119, 366, 270),
         {{7, 0, 0, Span(247, 119, 366, 270)}}},
        {"a rectangle inside the window",
         {At(7, 100, 50, 400, 300)},
         Span(120, 60, 10, 20),
         {{7, 20, 10, Span(120, 60, 10, 20)}}},
        {"a rectangle over the window's top-left corner",
         {At(7, 100, 50, 400, 300)},
         Span(90, 40, 30, 20),
         {{7, 0, 0, Span(100, 50, 20, 10)}}},
        {"a rectangle over the window's bottom-right corner",
         {At(7, 100, 50, 400, 300)},
         Span(490, 340, 30, 30),
         {{7, 390, 290, Span(490, 340, 10, 10)}}},
        {"a window inside the rectangle",
         {At(7, 100, 50, 40, 30)},
         Span(0, 0, 1280, 1024),
         {{7, 0, 0, Span(100, 50, 40, 30)}}},
        {"a window partly off the screen's top-left",
         {At(7, -20, -10, 100, 100)},
         Span(0, 0, 50, 50),
         {{7, 20, 10, Span(0, 0, 50, 50)}}},
        {"two windows, each gets its part, in the registry's order",
         {At(9, 300, 0, 100, 100), At(7, 0, 0, 100, 100)},
         Span(50, 20, 300, 10),
         {{9, 0, 20, Span(300, 20, 50, 10)}, {7, 50, 20, Span(50, 20, 50, 10)}}},
        {"overlapping windows both get the overlap",
         {At(7, 0, 0, 100, 100), At(9, 50, 50, 100, 100)},
         Span(60, 60, 10, 10),
         {{7, 60, 60, Span(60, 60, 10, 10)}, {9, 10, 10, Span(60, 60, 10, 10)}}},
        {"a window that only touches the rectangle's edge", {At(7, 100, 0, 50, 50)}, Span(50, 0, 50, 50), {}},
        {"a window that is not viewable (withdrawn or iconified)",
         {At(7, 0, 0, 100, 100, false), At(9, 0, 0, 100, 100)},
         Span(10, 10, 5, 5),
         {{9, 10, 10, Span(10, 10, 5, 5)}}},
        {"a window of no size", {At(7, 0, 0, 0, 100), At(9, 0, 0, 100, 0)}, Span(0, 0, 10, 10), {}},
        {"no window at all", {}, Span(0, 0, 10, 10), {}},
        {"a window so far right that its edge would pass an int",
         {At(7, INT_MAX - 10, 0, 100, 100)},
         Span(INT_MAX - 20, 0, 15, 5),
         {{7, 0, 0, Span(INT_MAX - 10, 0, 5, 5)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PiecesOf(c.windows, c.span), c.expected);
    }
}

TEST(PresentTarget, FollowsTheRegistryFromOneRectangleToTheNext)
{
    x11::ProgramWindows registry;
    // The target is made while the registry is empty and is kept throughout, so it must consult
    // the registry at each call and not keep a copy from its construction.
    ddraw::PresentTarget target(kRoot, registry);
    const Span span(0, 0, 200, 200);
    EXPECT_TRUE(target.Pieces(PresentWay::Windows, span).empty());
    registry.Update(At(7, 10, 10, 50, 50));
    EXPECT_EQ(target.Pieces(PresentWay::Windows, span), (std::vector<Piece>{{7, 0, 0, Span(10, 10, 50, 50)}}));
    registry.Update(At(7, 150, 180, 100, 100));  // moved
    // Updating a known id replaces its record; a second record would add the old place as another
    // piece. The span ends at 200,200, so 200 - 150 = 50 columns and 200 - 180 = 20 rows remain.
    EXPECT_EQ(target.Pieces(PresentWay::Windows, span), (std::vector<Piece>{{7, 0, 0, Span(150, 180, 50, 20)}}));
    registry.Remove(7);
    EXPECT_TRUE(target.Pieces(PresentWay::Windows, span).empty());
}

TEST(PresentSetting, AcceptsRootWindowAndAutoOnly)
{
    using ddraw::X11Present;
    // A null pointer is what getenv gives for an unset variable; it and an empty value both mean
    // the automatic choice.
    EXPECT_EQ(ddraw::ParsePresentSetting(nullptr), X11Present::Auto);
    EXPECT_EQ(ddraw::ParsePresentSetting(""), X11Present::Auto);
    EXPECT_EQ(ddraw::ParsePresentSetting("auto"), X11Present::Auto);
    EXPECT_EQ(ddraw::ParsePresentSetting("root"), X11Present::Root);
    EXPECT_EQ(ddraw::ParsePresentSetting("window"), X11Present::Window);
    // Matching is exact: another case, a plural or a space on either side is refused. The result
    // is nullopt and not Auto, so a caller can tell a mistyped value from an absent one.
    for (const char* wrong : {"Root", "windows", " root", "root ", "1", "none"}) {
        EXPECT_EQ(ddraw::ParsePresentSetting(wrong), std::nullopt) << wrong;
    }
    // The whole text is compared, including the quoted value. The present tests on a real server
    // look for the same wording in the failure note, so a change to it affects both.
    EXPECT_EQ(
        ddraw::PresentSettingError("windows"),
        "SCANPANE_PRESENT=\"windows\" is not a way to present the screen: use root, window or auto (the default)");
}

}  // namespace
