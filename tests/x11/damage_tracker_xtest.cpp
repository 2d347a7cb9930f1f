// The damage tracker against a real server: what another client draws, windows that
// appear, move and go, and the program's own presents, seen at the next check.
#include <gtest/gtest.h>

#include "x11/damage_tracker.h"

#include <X11/Xlib.h>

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
    std::unique_ptr<testsupport::XClient> other;   // another program on the same server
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
        XRectangle stale;   // {} when the area stays current
    };
    const Case cases[] = {
        {"inside", {250, 150, 10, 20}, {250, 150, 10, 20}},
        {"over all of it", {0, 0, 1000, 800}, kArea},
        {"across its corner", {450, 250, 100, 100}, {450, 250, 50, 50}},
        {"beside it", {600, 100, 50, 50}, {}},
        {"one pixel", {499, 299, 1, 1}, {499, 299, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        other->FillRoot(c.drawn.x, c.drawn.y, c.drawn.width, c.drawn.height, 1);
        EXPECT_EQ(Text(StalePart()), Text(c.stale));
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
    StalePart();   // sees the drawing, so the next fetch should read all at once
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
    // next request carries the same request number as the present's own notification.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Settle();
        tracker->BeginPresent();
        XFillRectangle(display, connection->root(), gc, kArea.x, kArea.y, kArea.width, kArea.height);
        tracker->EndPresent(kArea);
        XSync(display, False);
        other->FillRoot(250, 150, 10, 10, 1);
        EXPECT_EQ(Text(StalePart()), Text((XRectangle{250, 150, 10, 10})));
        EXPECT_TRUE(tracker->ExpectsDamage(kArea));
    }
}

TEST_F(DamageTrackerTest, APresentIsTrustedOnlyWhereItsRequestsWereSeenDrawing)
{
    struct Case {
        const char* what;
        std::vector<XRectangle> drawn;   // the requests made between Begin and End
        XRectangle stale;
    };
    const Case cases[] = {
        {"in two requests", {{200, 100, 300, 100}, {200, 200, 300, 100}}, {}},
        {"no drawing at all", {}, {}},
        {"one of two requests drawing elsewhere", {{200, 100, 300, 200}, {700, 500, 10, 10}}, kArea},
        {"one request drawing beyond it", {{190, 100, 310, 200}}, kArea},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        tracker->Forget(kArea);
        tracker->BeginPresent();
        for (const XRectangle& r : c.drawn)
            XFillRectangle(display, connection->root(), gc, r.x, r.y, r.width, r.height);
        tracker->EndPresent(kArea);
        XSync(display, False);
        // Without requests nothing was drawn and nothing is claimed: the area stays stale.
        EXPECT_EQ(Text(StalePart()), Text(c.drawn.empty() ? kArea : c.stale));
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
