// The shared connection against a real server: sharing, error traps, the handler for
// untrapped errors, listeners, and a server that goes away.
#include <gtest/gtest.h>

#include "x11/connection.h"

#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "support/private_xvfb.h"
#include "x11/graphics_context.h"
#include "support/xvfb_server.h"

namespace {

// An XID that names nothing on the server.
constexpr Window kNoSuchWindow = 0x3fffff0;

// Each test holds one shared connection to the Xvfb display, and the tests drive it through plain
// Xlib calls. Requests are only buffered when made, so the error of FailingRequest() surfaces at a
// later round trip: a trap's Sync(), XSync or GoodRoundTrip().
class ConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies use display
        // without checking it.
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        display = connection->display();
    }

    // A request that fails with BadWindow.
    void FailingRequest() { XMapWindow(display, kNoSuchWindow); }
    // A request that succeeds (and has a reply, so it is a round trip of its own).
    bool GoodRoundTrip()
    {
        XWindowAttributes attributes;
        // Waiting for this reply also reads in the errors of all requests sent before it.
        return XGetWindowAttributes(display, connection->root(), &attributes) != 0;
    }

    std::shared_ptr<x11::Connection> connection;
    // Borrowed from connection, so it must not be used once the last holder has let go.
    Display* display = nullptr;
};

TEST_F(ConnectionTest, IsSharedWhileHeldAndDescribesTheDefaultScreen)
{
    EXPECT_EQ(x11::Connection::Shared(), connection);
    EXPECT_EQ(connection->name(), DisplayString(display));
    EXPECT_EQ(connection->root(), DefaultRootWindow(display));
    EXPECT_EQ(connection->screen(), DefaultScreen(display));
    EXPECT_FALSE(connection->broken());
}

TEST_F(ConnectionTest, OpensAgainAfterTheLastHolderLetsGo)
{
    // The fixture's pointer is the last holder here. Its display goes with it, which is why the
    // calls below use again->display().
    connection.reset();
    auto again = x11::Connection::Shared();
    ASSERT_NE(again, nullptr);
    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(again->display(), again->root(), &attributes), 0);
}

TEST_F(ConnectionTest, TrapSeesTheErrorAndTheConnectionGoesOn)
{
    // Capture starts before the trap and ends after a further round trip, so a message printed
    // late would be caught too.
    testing::internal::CaptureStderr();
    {
        x11::ErrorTrap trap(display);
        FailingRequest();
        EXPECT_EQ(trap.Sync(), BadWindow);
        EXPECT_EQ(trap.error(), BadWindow);
        // Later errors do not replace the first.
        XFreePixmap(display, kNoSuchWindow);
        // Freeing the same XID as a pixmap gives BadPixmap, yet the trap still answers BadWindow.
        EXPECT_EQ(trap.Sync(), BadWindow);
    }
    EXPECT_TRUE(GoodRoundTrip());
    EXPECT_FALSE(connection->broken());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ConnectionTest, TrapWithoutErrorsReportsSuccess)
{
    x11::ErrorTrap trap(display);
    EXPECT_TRUE(GoodRoundTrip());
    EXPECT_EQ(trap.Sync(), Success);
}

TEST_F(ConnectionTest, InnermostTrapSeesOnlyItsOwnRequests)
{
    x11::ErrorTrap outer(display);
    FailingRequest();  // made before the inner trap: the outer one's
    {
        x11::ErrorTrap inner(display);
        EXPECT_EQ(inner.Sync(), Success);
        XFreePixmap(display, kNoSuchWindow);
        EXPECT_EQ(inner.Sync(), BadPixmap);
    }
    EXPECT_EQ(outer.Sync(), BadWindow);
}

TEST_F(ConnectionTest, TrapLeftWithoutSyncStillKeepsItsErrors)
{
    testing::internal::CaptureStderr();
    {
        x11::ErrorTrap trap(display);
        // Nothing waits for the error inside the scope. The round trip after it brings in whatever
        // is still on its way, and that must not be reported as untrapped.
        FailingRequest();
    }
    EXPECT_TRUE(GoodRoundTrip());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ConnectionTest, UntrappedErrorIsReportedNamingTheRequestAndDoesNotExit)
{
    testing::internal::CaptureStderr();
    FailingRequest();
    // Without this the request could still sit in the output buffer when the capture ends.
    XSync(display, False);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("BadWindow"), std::string::npos) << output;
    EXPECT_NE(output.find("X_MapWindow"), std::string::npos) << output;
    EXPECT_NE(output.find(connection->name()), std::string::npos) << output;
    EXPECT_TRUE(GoodRoundTrip());
}

TEST_F(ConnectionTest, UntrappedExtensionErrorNamesTheExtension)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    ASSERT_TRUE(XQueryExtension(display, "MIT-SHM", &opcode, &event, &error))
        << "registered only on servers with MIT-SHM";
    // Xlib learns the extension's name when the extension is first used.
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    ASSERT_TRUE(XShmQueryVersion(display, &major, &minor, &pixmaps));
    testing::internal::CaptureStderr();
    // The first member is the segment's XID, the one thing the detach request names. No segment
    // has it, so the server answers with an error of the extension.
    XShmSegmentInfo info{kNoSuchWindow, 0, nullptr, False};
    XShmDetach(display, &info);
    XSync(display, False);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("MIT-SHM"), std::string::npos) << output;
    EXPECT_TRUE(GoodRoundTrip());
}

struct Recorder : x11::EventListener {
    explicit Recorder(std::string name, std::string& log, bool take = false)
        : name(std::move(name)), log(log), take(take)
    {}
    bool HandleEvent(const XEvent&) override
    {
        log += name;
        if (on_event) on_event();
        return take;
    }
    std::string name;
    std::string& log;
    bool take;
    std::function<void()> on_event;
};

TEST_F(ConnectionTest, DispatchOffersTheEventInOrderUntilOneTakesIt)
{
    std::string log;
    Recorder first("a", log);
    Recorder second("b", log, true);
    Recorder third("c", log);
    connection->AddListener(&first);
    connection->AddListener(&second);
    connection->AddListener(&third);
    connection->AddListener(&first);  // once is enough
    XEvent event{};
    event.type = MapNotify;
    EXPECT_TRUE(connection->Dispatch(event));
    EXPECT_EQ(log, "ab");

    connection->RemoveListener(&second);
    log.clear();
    EXPECT_FALSE(connection->Dispatch(event));
    EXPECT_EQ(log, "ac");
    connection->RemoveListener(&first);
    connection->RemoveListener(&third);
}

TEST_F(ConnectionTest, ListenerRemovedDuringDispatchIsNotOfferedTheEvent)
{
    std::string log;
    auto second = std::make_unique<Recorder>("b", log);
    Recorder first("a", log);
    // The second listener is freed while Dispatch is still under way, so calling it afterwards
    // would touch freed memory.
    first.on_event = [&] {
        connection->RemoveListener(&first);
        connection->RemoveListener(second.get());
        second.reset();
    };
    connection->AddListener(&first);
    connection->AddListener(second.get());
    XEvent event{};
    event.type = MapNotify;
    EXPECT_FALSE(connection->Dispatch(event));
    EXPECT_EQ(log, "a");
    EXPECT_FALSE(connection->Dispatch(event));
    EXPECT_EQ(log, "a");
}

// The server goes away under a held connection: it is marked broken, later calls on it
// do nothing, and the program goes on (Xlib would exit by default).
// This process's connection to a server of its own, for a test that takes the server away.
struct OwnServer {
    testsupport::PrivateXvfb server{"320x240x24"};
    std::shared_ptr<x11::Connection> connection;  // closed before the server goes

    // Fails the calling test when the server or the connection cannot be had.
    void Open()
    {
        ASSERT_FALSE(server.display().empty());
        setenv("DISPLAY", server.display().c_str(), 1);
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        XSync(connection->display(), False);
    }
};

TEST(BrokenConnection, ServerThatDiesLeavesTheConnectionBrokenNotTheProgram)
{
    OwnServer own;
    ASSERT_NO_FATAL_FAILURE(own.Open());
    auto& connection = own.connection;
    Display* display = connection->display();
    ASSERT_FALSE(connection->broken());

    own.server.Kill();
    testing::internal::CaptureStderr();
    {
        x11::ErrorTrap trap(display);
        XMapWindow(display, connection->root());
        trap.Sync();
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, connection->root(), &attributes);
    XSync(display, False);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(connection->broken());
    connection.reset();  // closes the dead display
}

// A loss that XCB meets first, in a request of its own beneath Xlib (as the plain way's
// reads are): whichever of the two then learns of it, no later request, the close's own
// among them, says anything on standard error.
TEST(BrokenConnection, LostBeneathXlibLeavesLaterRequestsSilent)
{
    for (const bool asked_first : {false, true}) {
        SCOPED_TRACE(asked_first ? "broken() asked before the next request" : "the next request finds it");
        OwnServer own;
        ASSERT_NO_FATAL_FAILURE(own.Open());
        auto& connection = own.connection;
        Display* display = connection->display();
        xcb_connection_t* xcb = XGetXCBConnection(display);
        free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));  // the socket is XCB's now

        own.server.Kill();
        testing::internal::CaptureStderr();
        free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
        ASSERT_NE(xcb_connection_has_error(xcb), 0);
        if (asked_first) {
            EXPECT_TRUE(connection->broken());
        }
        XNoOp(display);
        XFlush(display);
        {
            x11::UniqueGC gc(display, connection->root(), 0, XGCValues{});
        }
        XSync(display, False);
        EXPECT_TRUE(connection->broken());
        connection.reset();  // closes the dead display
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
