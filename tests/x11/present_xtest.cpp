// The X11 driver's two ways to present on real servers: onto the root window, or into
// the program's own windows as the connection's registry lists them (what it does where
// a compositor makes the screen). How SCANPANE_PRESENT chooses, and how the automatic
// choice follows a compositing manager that comes and goes.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "ddraw/failure_note.h"
#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/scoped_env.h"
#include "support/transfer_names.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddraw::X11Present;
using testsupport::DirectDrawSession;
using testsupport::PollUntil;
using testsupport::ReadLocked;
using testsupport::ScopedEnv;
using testsupport::WriteLocked;

std::uint32_t Pattern(int x, int y)
{
    return (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ 0x5AC3E1u;
}

// Hands the shared connection's queued events to its listeners, as the class library's
// loop does between frames.
void PumpEvents(x11::Connection& connection)
{
    Display* display = connection.display();
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        connection.Dispatch(event);
    }
}

class X11PresentTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        mask = client->DepthMask();
    }
    void TearDown() override
    {
        for (Window id : registered) connection->windows().Remove(id);
    }

    void Register(Window id, int x, int y, unsigned width, unsigned height, bool viewable = true)
    {
        connection->windows().Update(x11::ProgramWindow{id, x, y, width, height, viewable});
        registered.push_back(id);
    }

    std::unique_ptr<testsupport::XClient> client;
    std::shared_ptr<x11::Connection> connection;
    std::vector<Window> registered;
    std::uint32_t mask = 0;
};

// By each transfer way: only the registered viewable windows that the rectangle covers
// receive pixels, each clipped to itself; the fetch reads them from the same windows and
// leaves the rest of the memory as it was.
class X11WindowPresent : public X11PresentTest, public testing::WithParamInterface<ddraw::X11Transfer> {};

TEST_P(X11WindowPresent, OnlyTheProgramsCoveredWindowsReceivePixelsClippedToEach)
{
    const std::uint32_t ground = 0x21212121u & mask;
    const std::uint32_t a_colour = 0x46464646u & mask;
    const std::uint32_t b_colour = 0x6B6B6B6Bu & mask;
    const std::uint32_t hidden_colour = 0x90909090u & mask;
    const std::uint32_t other_colour = 0xB5B5B5B5u & mask;
    const std::uint32_t marker = 0xDADADADAu & mask;
    client->FillRoot(0, 0, 600, 450, ground);
    // A wholly inside the rectangle, B across its right edge; "hidden" is registered but
    // not viewable (iconified, as the registry has it); "other" belongs to someone else.
    const Window a = client->ShowWindow(100, 80, 120, 90, a_colour);
    const Window b = client->ShowWindow(380, 100, 100, 100, b_colour);
    const Window hidden = client->ShowWindow(300, 250, 80, 60, hidden_colour);
    client->ShowWindow(200, 200, 60, 60, other_colour);
    Register(a, 100, 80, 120, 90);
    Register(b, 380, 100, 100, 100);
    Register(hidden, 300, 250, 80, 60, false);

    auto driver = ddraw::MakeX11Driver(GetParam(), X11Present::Window);
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const RECT r{90, 70, 420, 330};
    auto in_a = [](int x, int y) { return x >= 100 && x < 220 && y >= 80 && y < 170; };
    auto in_b = [](int x, int y) { return x >= 380 && x < 480 && y >= 100 && y < 200; };
    auto in_hidden = [](int x, int y) { return x >= 300 && x < 380 && y >= 250 && y < 310; };
    auto in_other = [](int x, int y) { return x >= 200 && x < 260 && y >= 200 && y < 260; };
    auto in_r = [&](int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };

    // The marker everywhere in the rectangle: it reaches A and the covered part of B only.
    DDSURFACEDESC desc;
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) WriteLocked(desc, x, y, marker);
    ASSERT_EQ(session.Unlock(desc), DD_OK);

    // A paints itself again; the next lock reads A's colour from A, the marker from B,
    // and the marker the memory kept everywhere else, not what the screen shows there.
    XClearWindow(client->display(), a);
    XSync(client->display(), False);
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    int wrong = 0;
    for (int y = r.top; y < r.bottom && wrong < 5; ++y) {
        for (int x = r.left; x < r.right && wrong < 5; ++x) {
            const std::uint32_t expected = in_a(x, y) ? a_colour : marker;
            const std::uint32_t got = ReadLocked(desc, x - r.left, y - r.top) & mask;
            if (got != expected) {
                ADD_FAILURE() << "locked pixel " << x << "," << y << ": 0x" << std::hex << got << ", expected 0x"
                              << expected;
                ++wrong;
            }
        }
    }
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) WriteLocked(desc, x, y, Pattern(r.left + x, r.top + y));
    ASSERT_EQ(session.Unlock(desc), DD_OK);

    const testsupport::Pixels shown = client->Read(0, 0, 600, 450);
    wrong = 0;
    for (int y = 0; y < 450 && wrong < 5; ++y) {
        for (int x = 0; x < 600 && wrong < 5; ++x) {
            std::uint32_t expected = ground;
            if (in_hidden(x, y)) expected = hidden_colour;
            else if (in_other(x, y)) expected = other_colour;
            else if ((in_a(x, y) || in_b(x, y)) && in_r(x, y)) expected = Pattern(x, y) & mask;
            else if (in_b(x, y)) expected = b_colour;
            if (shown.at(x, y) != expected) {
                ADD_FAILURE() << "shown pixel " << x << "," << y << ": 0x" << std::hex << shown.at(x, y)
                              << ", expected 0x" << expected;
                ++wrong;
            }
        }
    }
}

TEST_P(X11WindowPresent, ARectangleOverNoWindowOfTheProgramSendsNothingAndKeepsTheMemory)
{
    const std::uint32_t ground = 0x33333333u & mask;
    client->FillRoot(0, 0, 200, 200, ground);
    const Window far = client->ShowWindow(600, 600, 50, 50, 0);
    Register(far, 600, 600, 50, 50);
    auto driver = ddraw::MakeX11Driver(GetParam(), X11Present::Window);
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const RECT r{10, 10, 60, 60};
    DDSURFACEDESC desc;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 50; ++x) {
                // The first lock finds the memory as made (zero), the second what was written.
                ASSERT_EQ(ReadLocked(desc, x, y) & mask, round == 0 ? 0u : Pattern(x, y) & mask)
                    << x << "," << y << " round " << round;
                WriteLocked(desc, x, y, Pattern(x, y));
            }
        }
        ASSERT_EQ(session.Unlock(desc), DD_OK);
    }
    const testsupport::Pixels shown = client->Read(0, 0, 200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(shown.at(x, y), ground) << x << "," << y;
}

TEST_P(X11WindowPresent, AWindowIsFetchedAgainOnlyWhereItMayHaveChanged)
{
    const Window window = client->ShowWindow(100, 80, 200, 150, 0x47474747u & mask);
    Register(window, 100, 80, 200, 150);
    auto driver = ddraw::MakeX11Driver(GetParam(), X11Present::Window);
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const RECT r{100, 80, 300, 230};
    const std::uint32_t mark = 0x00A1B2C3u & mask;
    struct Case {
        const char* what;
        std::function<void()> act;
        bool corner_fetched;  // the mark at (10, 10) in the rectangle
        bool middle_fetched;  // the mark at (60, 60)
    };
    const Case cases[] = {
        {"nothing else drew", [] {}, false, false},
        {"another program drew into the window's middle",
         [&] {
             GC gc = XCreateGC(client->display(), window, 0, nullptr);
             XSetForeground(client->display(), gc, 0x5C5C5C5Cu & mask);
             XFillRectangle(client->display(), window, gc, 50, 50, 20, 20);
             XFreeGC(client->display(), gc);
             XSync(client->display(), False);
         },
         false, true},
        {"the window moved",
         [&] {
             XMoveWindow(client->display(), window, 100, 81);
             XSync(client->display(), False);
             Register(window, 100, 81, 200, 150);
         },
         true, true},
        {"the window was resized",
         [&] {
             XResizeWindow(client->display(), window, 210, 150);
             XSync(client->display(), False);
             Register(window, 100, 81, 210, 150);
         },
         true, true},
    };
    DDSURFACEDESC desc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x) WriteLocked(desc, x, y, Pattern(r.left + x, r.top + y));
        ASSERT_EQ(session.Unlock(desc), DD_OK);
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        ASSERT_EQ(session.Unlock(desc), DD_OK);
        // Marked between an unlock and the next lock, where no caller may write: a mark
        // that survives the lock shows that the lock fetched nothing there.
        WriteLocked(desc, 10, 10, mark);
        WriteLocked(desc, 60, 60, mark);
        c.act();
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        EXPECT_EQ((ReadLocked(desc, 10, 10) & mask) == mark, !c.corner_fetched);
        EXPECT_EQ((ReadLocked(desc, 60, 60) & mask) == mark, !c.middle_fetched);
        // Whatever was fetched is what the window shows.
        const testsupport::Pixels shown = client->Read(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (c.middle_fetched) {
            EXPECT_EQ(ReadLocked(desc, 60, 60) & mask, shown.at(160, 140));
        }
        if (c.corner_fetched) {
            EXPECT_EQ(ReadLocked(desc, 10, 10) & mask, shown.at(110, 90));
        }
        ASSERT_EQ(session.Unlock(desc), DD_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, X11WindowPresent,
                         testing::Values(ddraw::X11Transfer::SharedPixmap, ddraw::X11Transfer::SharedImage,
                                         ddraw::X11Transfer::Plain),
                         testsupport::TransferTestName);

std::optional<X11Present> WayOfNewDevice(ddraw::DisplayDriver& driver)
{
    std::unique_ptr<ddraw::DisplayDevice> device;
    if (driver.Open(device) != DD_OK || !device) return std::nullopt;
    return ddraw::CurrentPresentWay(*device);
}

TEST_F(X11PresentTest, EnvironmentChoosesTheWayAndABadValueFailsDirectDrawCreateWithAMessage)
{
    // A plain X server: auto is the root window.
    struct Case {
        const char* value;
        X11Present way;
    };
    const Case cases[] = {{nullptr, X11Present::Root},
                          {"", X11Present::Root},
                          {"auto", X11Present::Root},
                          {"root", X11Present::Root},
                          {"window", X11Present::Window}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ScopedEnv env("SCANPANE_PRESENT", c.value);
        auto driver = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap);
        EXPECT_EQ(WayOfNewDevice(*driver), c.way);
    }
    // A way given to the driver is not overridden by the environment.
    {
        ScopedEnv env("SCANPANE_PRESENT", "window");
        EXPECT_EQ(WayOfNewDevice(*ddraw::MakeX11Driver(ddraw::X11Transfer::Plain, X11Present::Root)), X11Present::Root);
    }
    for (const char* bad : {"windows", "ROOT", "yes"}) {
        SCOPED_TRACE(bad);
        ScopedEnv env("SCANPANE_PRESENT", bad);
        testing::internal::CaptureStderr();
        IDirectDraw* object = nullptr;
        EXPECT_EQ(DirectDrawCreate(nullptr, &object, nullptr), DDERR_INVALIDPARAMS);
        EXPECT_EQ(object, nullptr);
        // The cause goes to whoever reports the failure; the driver prints nothing.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::string cause = ddraw::TakeFailureNote();
        EXPECT_NE(cause.find(std::string("SCANPANE_PRESENT=\"") + bad +
                             "\" is not a way to present the screen: use root, window or auto"),
                  std::string::npos)
            << cause;
        EXPECT_EQ(ddraw::TakeFailureNote(), "") << "a cause is told once";
    }
}

// Takes the screen's compositing-manager selection as a compositor would, from its own
// connection, and gives it up by going away.
class FakeCompositor {
public:
    explicit FakeCompositor(Display* display) : display_(display)
    {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, name.c_str(), False), window_, CurrentTime);
        XSync(display, False);
    }
    ~FakeCompositor() { Stop(); }
    void Stop()
    {
        if (window_ != 0) XDestroyWindow(display_, window_);
        window_ = 0;
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_ = 0;
};

TEST_F(X11PresentTest, AutoFollowsACompositingManagerThatStartsAndStops)
{
    auto driver = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap, X11Present::Auto);
    std::unique_ptr<ddraw::DisplayDevice> device;
    ASSERT_EQ(driver->Open(device), DD_OK);
    ASSERT_EQ(ddraw::CurrentPresentWay(*device), X11Present::Root);

    FakeCompositor compositor(client->display());
    EXPECT_TRUE(PollUntil([&] {
        PumpEvents(*connection);
        return ddraw::CurrentPresentWay(*device) == X11Present::Window;
    })) << "the device did not see the compositing manager start";
    // A device made while it runs starts in the window way.
    EXPECT_EQ(WayOfNewDevice(*driver), X11Present::Window);

    compositor.Stop();
    EXPECT_TRUE(PollUntil([&] {
        PumpEvents(*connection);
        return ddraw::CurrentPresentWay(*device) == X11Present::Root;
    })) << "the device did not see the compositing manager stop";

    // And the pixels follow: onto the root again.
    ASSERT_EQ(device->OpenPrimary(), DD_OK);
    const RECT r{5, 5, 25, 25};
    RECT written{};
    ASSERT_EQ(device->Fetch(r, written), DD_OK);
    const DWORD pitch = static_cast<DWORD>(device->Mode().pitch);
    BYTE* memory = device->Memory();
    const std::uint32_t colour = 0x7E7E7E7Eu & mask;
    const DWORD bytes = device->Mode().bytes_per_pixel();
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 25; ++x)
            for (DWORD i = 0; i < bytes; ++i)
                memory[DWORD(y) * pitch + DWORD(x) * bytes + i] = static_cast<BYTE>(colour >> (8 * i));
    ASSERT_EQ(device->Present({r}), DD_OK);
    EXPECT_EQ(client->Read(5, 5, 1, 1).at(5, 5), colour);
    EXPECT_EQ(client->Read(24, 24, 1, 1).at(24, 24), colour);
}

}  // namespace
