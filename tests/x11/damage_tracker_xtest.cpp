// The damage tracker against a real server: what another client draws, windows that
// appear, move and go, and the program's own presents, seen at the next check.
#include <gtest/gtest.h>

#include "x11/damage_tracker.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

namespace {

// Rectangles compare as text, which also reads well in a failure.
std::string Text(const XRectangle& r)
{
    if (r.width == 0 || r.height == 0) return "none";
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

constexpr XRectangle kArea{200, 100, 300, 200};

class DamageTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        display = connection->display();
        const int screen = connection->screen();
        tracker = x11::DamageTracker::Create(display, connection->root(),
                                             static_cast<unsigned>(DisplayWidth(display, screen)),
                                             static_cast<unsigned>(DisplayHeight(display, screen)));
        ASSERT_NE(tracker, nullptr) << "no DAMAGE or XFixes on the test server";
        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;
        gc = XCreateGC(display, connection->root(), GCSubwindowMode, &values);
        other = std::make_unique<testsupport::XClient>();
    }
    void TearDown() override
    {
        if (gc != nullptr) XFreeGC(display, gc);
        tracker.reset();
        if (display != nullptr) XSync(display, False);
    }

    // Draws over rect as a present would, inside the tracker's brackets.
    void Present(const XRectangle& rect)
    {
        tracker->BeginPresent();
        XFillRectangle(display, connection->root(), gc, rect.x, rect.y, rect.width, rect.height);
        tracker->EndPresent(rect);
        XSync(display, False);
    }

    // Everything up to date: the area as our own present left it.
    void Settle()
    {
        XRectangle stale;
        Present(kArea);
        ASSERT_FALSE(tracker->Stale(kArea, stale)) << Text(stale);
    }

    // The program's event loop: every queued event, the tracker's handed to it.
    int ReadEvents()
    {
        int taken = 0;
        XEvent event;
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            taken += tracker->Take(event) ? 1 : 0;
        }
        return taken;
    }

    // The stale part of the area at the next check, or {} when none is.
    XRectangle StalePart()
    {
        XRectangle stale;
        return tracker->Stale(kArea, stale) ? stale : XRectangle{};
    }

    std::shared_ptr<x11::Connection> connection;
    Display* display = nullptr;
    std::unique_ptr<x11::DamageTracker> tracker;
    GC gc = nullptr;
    std::unique_ptr<testsupport::XClient> other;  // another program on the same server
};

TEST_F(DamageTrackerTest, EverythingIsStaleUntilPresentedAndOwnPresentsAreNotDamage)
{
    EXPECT_EQ(Text(StalePart()), Text(kArea));
    // A check alone does not make anything current: nothing was read.
    EXPECT_EQ(Text(StalePart()), Text(kArea));
    Present(kArea);
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));
    for (int i = 0; i < 3; ++i) Present(kArea);
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));
    // A larger rectangle is stale only where nothing was presented.
    XRectangle stale;
    ASSERT_TRUE(tracker->Stale(XRectangle{200, 100, 300, 250}, stale));
    EXPECT_EQ(Text(stale), Text((XRectangle{200, 300, 300, 50})));
}

TEST_F(DamageTrackerTest, AnotherClientsDrawingIsSeenAtTheNextCheck)
{
    struct Case {
        const char* what;
        XRectangle drawn;
        XRectangle stale;  // {} when the area stays current
        // A window of the other program's that the drawing goes round: one operation
        // whose notification comes in several rectangles, one band of the region each.
        XRectangle window = {};
    };
    const Case cases[] = {
        {"inside", {250, 150, 10, 20}, {250, 150, 10, 20}},
        {"over all of it", {0, 0, 1000, 800}, kArea},
        {"across its corner", {450, 250, 100, 100}, {450, 250, 50, 50}},
        {"beside it", {600, 100, 50, 50}, {}},
        {"one pixel", {499, 299, 1, 1}, {499, 299, 1, 1}},
        {"round a window", {250, 120, 200, 100}, {250, 120, 200, 100}, {300, 150, 50, 40}},
        {"round a window, down to its bottom right pixel", {200, 100, 300, 200}, kArea, {210, 110, 280, 180}},
        // The first rectangle falls where the memory is stale already: the others still count.
        {"round a window, from above it", {250, 50, 200, 100}, {250, 100, 200, 50}, {300, 80, 50, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Window window =
            c.window.width != 0 ? other->ShowWindow(c.window.x, c.window.y, c.window.width, c.window.height, 2) : None;
        Settle();
        StalePart();  // a quiet look, so that others drawing at every look do not pause the watch
        other->FillRoot(c.drawn.x, c.drawn.y, c.drawn.width, c.drawn.height, 1);
        EXPECT_EQ(Text(StalePart()), Text(c.stale));
        if (window != None) other->DestroyWindow(window);
    }
}

TEST_F(DamageTrackerTest, WindowsAppearingMovingAndGoingAreSeen)
{
    Settle();
    const Window window = other->ShowWindow(300, 150, 50, 40, 1);
    EXPECT_EQ(Text(StalePart()), Text((XRectangle{300, 150, 50, 40})));
    Settle();
    XMoveWindow(other->display(), window, 320, 160);
    XSync(other->display(), False);
    // Where it was is repainted and where it is now is drawn: both are stale.
    EXPECT_EQ(Text(StalePart()), Text((XRectangle{300, 150, 70, 50})));
    Settle();
    // Drawing into the other program's window is drawing on the screen too.
    GC window_gc = XCreateGC(other->display(), window, 0, nullptr);
    XFillRectangle(other->display(), window, window_gc, 5, 5, 3, 3);
    XFreeGC(other->display(), window_gc);
    XSync(other->display(), False);
    EXPECT_EQ(Text(StalePart()), Text((XRectangle{325, 165, 3, 3})));
    Settle();
    other->DestroyWindow(window);
    EXPECT_EQ(Text(StalePart()), Text((XRectangle{320, 160, 50, 40})));
}

TEST_F(DamageTrackerTest, DrawingBeforeAPresentIsCoveredByItAndForgetMakesStale)
{
    const XRectangle elsewhere{690, 490, 30, 30};
    Settle();
    Present(elsewhere);
    other->FillRoot(250, 150, 10, 10, 1);
    other->FillRoot(700, 500, 10, 10, 1);
    Present(kArea);
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));
    XRectangle stale;
    EXPECT_TRUE(tracker->Stale(elsewhere, stale));
    EXPECT_EQ(Text(stale), Text((XRectangle{700, 500, 10, 10})));

    // One operation of several rectangles (round another window) before the present: the
    // present covers those in the area, and the rest stay stale.
    const Window window = other->ShowWindow(520, 320, 50, 50, 2);
    Settle();
    StalePart();
    Present(elsewhere);
    other->FillRoot(250, 150, 460, 360, 1);
    Present(kArea);
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));
    EXPECT_TRUE(tracker->Stale(elsewhere, stale));
    EXPECT_EQ(Text(stale), Text((XRectangle{690, 490, 20, 20})));
    other->DestroyWindow(window);

    tracker->Forget(XRectangle{210, 110, 5, 5});
    EXPECT_EQ(Text(StalePart()), Text((XRectangle{210, 110, 5, 5})));
    Settle();
    tracker->ForgetAll();
    EXPECT_EQ(Text(StalePart()), Text(kArea));
}

TEST_F(DamageTrackerTest, AFetchOfAllLearnsTheDamageInTheSameRoundTrip)
{
    const XRectangle elsewhere{690, 490, 30, 30};
    Settle();
    Present(elsewhere);
    other->FillRoot(250, 150, 10, 10, 1);
    StalePart();  // sees the drawing, so the next fetch should read all at once
    EXPECT_TRUE(tracker->ExpectsDamage(kArea));
    EXPECT_FALSE(tracker->ExpectsDamage(elsewhere));

    other->FillRoot(260, 160, 5, 5, 1);
    other->FillRoot(700, 500, 10, 10, 1);
    tracker->BeginFetch();
    ASSERT_TRUE(tracker->EndFetch(kArea));
    EXPECT_TRUE(tracker->ExpectsDamage(kArea));
    tracker->Forget(kArea);
    Present(kArea);
    // What was drawn outside the fetched rectangle stays stale.
    XRectangle stale;
    EXPECT_TRUE(tracker->Stale(elsewhere, stale));
    EXPECT_EQ(Text(stale), Text((XRectangle{700, 500, 10, 10})));

    // A fetch of all that finds nothing new drawn there goes back to asking first.
    tracker->BeginFetch();
    ASSERT_TRUE(tracker->EndFetch(kArea));
    EXPECT_FALSE(tracker->ExpectsDamage(kArea));
    Present(kArea);
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));
}

TEST_F(DamageTrackerTest, DrawingRightAfterAPresentIsSeenEvenInsideIt)
{
    // Another program's drawing that the server does after our present and before our
    // next request carries the present's own request number: the present is flushed,
    // not synced, and the other program draws once the present's pixels show.
    struct Case {
        const char* what;
        XRectangle drawn;
    };
    const Case cases[] = {
        {"inside it", {250, 150, 10, 10}},
        {"over all of it", kArea},
        {"over its corner and beyond", {450, 250, 100, 100}},
    };
    unsigned long colour = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        ++colour;
        XSetForeground(display, gc, colour);
        tracker->BeginPresent();
        XFillRectangle(display, connection->root(), gc, kArea.x, kArea.y, kArea.width, kArea.height);
        tracker->EndPresent(kArea);
        XFlush(display);
        ASSERT_TRUE(other->WaitForPixel(kArea.x + kArea.width - 1, kArea.y + kArea.height - 1, colour));
        other->FillRoot(c.drawn.x, c.drawn.y, c.drawn.width, c.drawn.height, 1);
        const XRectangle inside{
            static_cast<short>(std::max(c.drawn.x, kArea.x)), static_cast<short>(std::max(c.drawn.y, kArea.y)),
            static_cast<unsigned short>(std::min(c.drawn.x + c.drawn.width, kArea.x + kArea.width) -
                                        std::max(c.drawn.x, kArea.x)),
            static_cast<unsigned short>(std::min(c.drawn.y + c.drawn.height, kArea.y + kArea.height) -
                                        std::max(c.drawn.y, kArea.y))};
        EXPECT_EQ(Text(StalePart()), Text(inside));
        EXPECT_TRUE(tracker->ExpectsDamage(kArea));
    }
    XSetForeground(display, gc, 0);
}

TEST_F(DamageTrackerTest, APresentIsTrustedOnlyWhereItsRequestsWereSeenDrawing)
{
    struct Case {
        const char* what;
        std::vector<XRectangle> drawn;  // the requests made between Begin and End, one each
        XRectangle stale;
    };
    const Case cases[] = {
        {"in two requests", {{200, 100, 300, 100}, {200, 200, 300, 100}}, {}},
        {"in one request over half of it", {{200, 100, 300, 100}}, kArea},
        {"half of it, then elsewhere", {{200, 100, 300, 100}, {700, 500, 10, 10}}, kArea},
        {"all of it, then elsewhere", {{200, 100, 300, 200}, {700, 500, 10, 10}}, {}},
        {"no drawing at all", {}, kArea},
        {"one request drawing beyond it", {{190, 100, 310, 200}}, kArea},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        tracker->Forget(kArea);
        tracker->BeginPresent();
        for (const XRectangle& r : c.drawn) {
            XFillRectangle(display, connection->root(), gc, r.x, r.y, r.width, r.height);
            // Xlib would merge back-to-back fills into one request.
            XFlush(display);
        }
        tracker->EndPresent(kArea);
        XSync(display, False);
        EXPECT_EQ(Text(StalePart()), Text(c.stale));
    }
}

TEST_F(DamageTrackerTest, OneClippedRequestCoversItsPartsAndNothingBetweenThem)
{
    // Two parts with a gap between them, drawn by one fill over their bounds through a
    // clip list: the server reports it as drawing all of the bounds.
    std::vector<XRectangle> parts{{200, 100, 100, 200}, {400, 100, 100, 200}};
    struct Case {
        const char* what;
        XRectangle drawn;  // by the other program before the present; width 0 for nothing
        bool forget;       // the area unknown before the present
        XRectangle stale;
    };
    const Case cases[] = {
        {"nothing else drawn", {}, false, {}},
        {"another's drawing in a part", {210, 110, 10, 10}, false, {}},
        {"another's drawing between them", {310, 110, 10, 10}, false, {310, 110, 10, 10}},
        {"across a part and the gap", {290, 150, 20, 10}, false, {300, 150, 10, 10}},
        {"all unknown before", {}, true, {300, 100, 100, 200}},
    };
    GC clip_gc = XCreateGC(display, connection->root(), 0, nullptr);
    XCopyGC(display, gc, GCSubwindowMode, clip_gc);
    XSetClipRectangles(display, clip_gc, 0, 0, parts.data(), static_cast<int>(parts.size()), Unsorted);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        StalePart();  // a quiet look, so that others drawing at every look do not pause the watch
        if (c.drawn.width != 0) other->FillRoot(c.drawn.x, c.drawn.y, c.drawn.width, c.drawn.height, 1);
        if (c.forget) tracker->Forget(kArea);
        tracker->BeginPresent();
        XFillRectangle(display, connection->root(), clip_gc, 200, 100, 300, 200);
        tracker->EndPresent(parts);
        XSync(display, False);
        EXPECT_EQ(Text(StalePart()), Text(c.stale));
    }
    XFreeGC(display, clip_gc);
}

TEST_F(DamageTrackerTest, ReadsWithOthersDrawingBetweenThemAndTheLookAreTorn)
{
    // A lock looks, then reads only the stale part: another program's drawing that falls
    // between the look and the read, outside that part, leaves the memory with two pictures.
    const XRectangle corner{200, 100, 20, 20};
    struct Case {
        const char* what;
        std::vector<XRectangle> before_read;  // drawn between the look and the read
        std::vector<XRectangle> after_read;   // drawn once the read has been answered
        bool torn;
    };
    const Case cases[] = {
        {"nothing drawn", {}, {}, false},
        {"over all of it", {kArea}, {}, true},
        {"only inside the part read", {{205, 105, 10, 10}}, {}, false},
        {"beside it", {{600, 100, 50, 50}}, {}, false},
        {"across the part's edge", {{210, 110, 20, 20}}, {}, true},
        {"over all of it, after the read", {}, {kArea}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        StalePart();  // a quiet look, so that others drawing at every look do not pause the watch
        other->FillRoot(corner.x, corner.y, corner.width, corner.height, 1);
        XRectangle part;
        ASSERT_TRUE(tracker->NextLock());
        ASSERT_TRUE(tracker->Stale(kArea, part));
        ASSERT_EQ(Text(part), Text(corner));
        for (const XRectangle& r : c.before_read) other->FillRoot(r.x, r.y, r.width, r.height, 2);
        tracker->BeginFetch();
        XImage* read =
            XGetImage(display, connection->root(), part.x, part.y, part.width, part.height, AllPlanes, ZPixmap);
        ASSERT_NE(read, nullptr);
        XDestroyImage(read);
        for (const XRectangle& r : c.after_read) other->FillRoot(r.x, r.y, r.width, r.height, 3);
        tracker->EndPartialFetch(kArea, part);
        EXPECT_EQ(tracker->Torn(), c.torn);
        tracker->Forget(kArea);
    }
}

TEST_F(DamageTrackerTest, AFetchInSeveralReadsIsTornByDrawingBetweenThem)
{
    struct Case {
        const char* what;
        XRectangle between;  // drawn between the first read and the second
        bool torn;
    };
    const Case cases[] = {
        {"over all of it", kArea, true},
        {"over the half read first", {200, 100, 300, 100}, true},
        {"beside it", {600, 100, 50, 50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        StalePart();
        ASSERT_TRUE(tracker->NextLock());
        tracker->BeginFetch();
        for (int half = 0; half < 2; ++half) {
            XImage* read = XGetImage(display, connection->root(), kArea.x, kArea.y + half * 100, kArea.width, 100,
                                     AllPlanes, ZPixmap);
            ASSERT_NE(read, nullptr);
            XDestroyImage(read);
            if (half == 0) other->FillRoot(c.between.x, c.between.y, c.between.width, c.between.height, 4);
        }
        ASSERT_TRUE(tracker->EndFetch(kArea));
        EXPECT_EQ(tracker->Torn(), c.torn);
        tracker->Forget(kArea);
    }
}

TEST_F(DamageTrackerTest, NotificationsReadByTheProgramsLoopCountAsMuch)
{
    Settle();
    other->FillRoot(250, 150, 10, 10, 1);
    Present(XRectangle{700, 500, 10, 10});
    EXPECT_GE(ReadEvents(), 2);
    EXPECT_EQ(Text(StalePart()), Text((XRectangle{250, 150, 10, 10})));

    // Drawing before a present that covers it, read by the loop only after the present.
    Settle();
    other->FillRoot(260, 160, 5, 5, 1);
    Present(kArea);
    ReadEvents();
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));

    // A check takes whatever the loop left, and leaves none of the tracker's queued.
    for (int i = 0; i < 100; ++i) {
        Present(kArea);
        other->FillRoot(250, 150, 10, 10, 1);
        StalePart();
    }
    XSync(display, False);
    EXPECT_EQ(ReadEvents(), 0);
}

TEST_F(DamageTrackerTest, OthersDrawingAtEveryLookPauseTheWatchForAWhile)
{
    int looks = 0;
    while (tracker->watching() && looks < 10) {
        ASSERT_TRUE(tracker->NextLock());
        Present(kArea);
        other->FillRoot(250, 150, 10, 10, 1);
        StalePart();
        ++looks;
    }
    ASSERT_FALSE(tracker->watching()) << "still watching after " << looks << " busy looks";
    EXPECT_GT(looks, 1);
    // Whatever the retired damage object still sends is the tracker's, not the program's.
    other->FillRoot(250, 150, 10, 10, 1);
    XSync(display, False);
    XEvent event;
    while (XPending(display) > 0) {
        XNextEvent(display, &event);
        EXPECT_TRUE(tracker->Take(event)) << "event type " << event.type;
    }

    int paused = 0;
    while (!tracker->NextLock() && paused < 10000) ++paused;
    ASSERT_TRUE(tracker->watching());
    EXPECT_GT(paused, 10);
    // Back to knowing nothing: a fetch of all comes first, and then presents count again.
    EXPECT_TRUE(tracker->ExpectsDamage(kArea));
    EXPECT_EQ(Text(StalePart()), Text(kArea));
    Present(kArea);
    EXPECT_EQ(Text(StalePart()), Text(XRectangle{}));
}

}  // namespace
