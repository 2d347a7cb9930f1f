// The X11 window system against a real server, where X has more to it than the contract
// every system keeps (window_system_contract_cases.cpp): the windows' attributes and
// window-manager properties, frames, moves, X errors and one event a turn of the loop.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/window_system.h"
#include "x11/connection.h"

using namespace kernel;
using namespace vcl;

namespace {

using testsupport::PollUntil;
using testsupport::XWindowProbe;
using namespace std::chrono_literals;

struct FakeClient : vcl::FormWindowClient {
    std::vector<std::pair<Integer, Integer>> resizes;
    int close_requests = 0;
    void WindowResized(Integer width, Integer height) override { resizes.emplace_back(width, height); }
    void WindowCloseRequested() override { ++close_requests; }
};

Window XId(HWND handle) { return static_cast<Window>(handle); }

class X11WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_name_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_name_.empty());
        // Whatever the test runner left ignored, these tests send quit signals.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        ws_ = vcl::OpenX11WindowSystem();
        ASSERT_NE(ws_, nullptr);
        probe_ = std::make_unique<XWindowProbe>();
        ASSERT_NE(probe_->display(), nullptr);
    }

    // Handles what is pending, over and over, until condition holds.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return PollUntil([&] {
            while (ws_->ProcessMessage()) {
            }
            return condition();
        });
    }

    // A close request sent after everything else: once it arrives, all events the
    // server had for the window before it have been handled.
    void HandleEverythingSentSoFar(const std::unique_ptr<vcl::FormWindow>& window, FakeClient& client)
    {
        const int before = client.close_requests;
        probe_->SendDeleteWindow(XId(window->Handle()));
        EXPECT_TRUE(PumpUntil([&] { return client.close_requests > before; }));
        client.close_requests = before;
    }

    // A shown form window at the given place, once the server shows it.
    std::unique_ptr<vcl::FormWindow> ShownWindow(FakeClient& client, Integer left, Integer top, Integer width,
                                                 Integer height)
    {
        auto window = ws_->CreateFormWindow(client);
        window->SetBounds(left, top, width, height);
        window->SetCaption("Form1");
        window->Show();
        EXPECT_TRUE(PumpUntil([&] { return probe_->Viewable(XId(window->Handle())); }));
        return window;
    }

    std::string display_name_;
    std::unique_ptr<vcl::WindowSystem> ws_;
    std::unique_ptr<XWindowProbe> probe_;
};

TEST_F(X11WindowSystemTest, ApplicationWindowExistsHiddenAndInputOnly)
{
    const Window app = XId(ws_->ApplicationHandle());
    ASSERT_NE(app, 0u);
    auto geometry = probe_->GetGeometry(app);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->window_class, InputOnly);
    EXPECT_EQ(geometry->map_state, IsUnmapped);
    EXPECT_EQ(geometry->parent, probe_->root());
}

TEST_F(X11WindowSystemTest, FormWindowAppearsAtItsPlaceWithTheClientSize)
{
    FakeClient client;
    auto window = ShownWindow(client, 247, 119, 366, 270);
    const Window id = XId(window->Handle());
    ASSERT_NE(id, 0u);
    EXPECT_NE(window->Handle(), ws_->ApplicationHandle());

    auto geometry = probe_->GetGeometry(id);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 247);
    EXPECT_EQ(geometry->y, 119);
    EXPECT_EQ(geometry->width, 366);
    EXPECT_EQ(geometry->height, 270);
    EXPECT_EQ(geometry->parent, probe_->root());
    EXPECT_EQ(geometry->window_class, InputOutput);
    EXPECT_EQ(geometry->depth, DefaultDepth(probe_->display(), DefaultScreen(probe_->display())));
    EXPECT_EQ(window->ClientOrigin(), (POINT{247, 119}));
    // The window's own ConfigureNotify events are no resize by the user.
    HandleEverythingSentSoFar(window, client);
    EXPECT_TRUE(client.resizes.empty());
}

TEST_F(X11WindowSystemTest, FormWindowTellsTheWindowManagerItsNamePlaceAndProtocols)
{
    FakeClient client;
    auto window = ShownWindow(client, 247, 119, 366, 270);
    const Window id = XId(window->Handle());

    Atom type = 0;
    EXPECT_EQ(probe_->GetText(id, "WM_NAME", &type), "Form1");
    EXPECT_EQ(type, XA_STRING);
    EXPECT_EQ(probe_->GetText(id, "_NET_WM_NAME", &type), "Form1");
    EXPECT_EQ(type, probe_->AtomNamed("UTF8_STRING"));

    auto wm_class = probe_->GetText(id, "WM_CLASS");
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->substr(0, wm_class->find('\0')), program_invocation_short_name);

    auto protocols = probe_->GetItems(id, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), probe_->AtomNamed("WM_DELETE_WINDOW")), protocols.end());

    auto hints = probe_->GetNormalHints(id);
    ASSERT_TRUE(hints);
    const long wanted = USPosition | PPosition | PWinGravity;
    EXPECT_EQ(hints->flags & wanted, wanted);
    EXPECT_EQ(hints->win_gravity, NorthWestGravity);
    EXPECT_EQ(hints->x, 247);
    EXPECT_EQ(hints->y, 119);
}

TEST_F(X11WindowSystemTest, NonAsciiCaptionIsStoredAsUtf8)
{
    FakeClient client;
    auto window = ShownWindow(client, 10, 10, 100, 80);
    const std::string caption = "Fen\xC3\xAAtre \xE2\x80\x94 \xC3\xBC";
    window->SetCaption(caption);
    const Window id = XId(window->Handle());
    Atom type = 0;
    ASSERT_TRUE(PollUntil([&] { return probe_->GetText(id, "_NET_WM_NAME") == caption; }));
    EXPECT_EQ(probe_->GetText(id, "WM_NAME", &type), caption);
    EXPECT_EQ(type, probe_->AtomNamed("UTF8_STRING"));
}

// With a background the server would clear the window whenever it is exposed, wiping
// out what the program drew straight onto the screen.
TEST_F(X11WindowSystemTest, FormWindowHasNoBackgroundTheServerWouldPaint)
{
    FakeClient client;
    auto window = ShownWindow(client, 40, 30, 64, 48);
    Display* d = probe_->display();
    const int screen = DefaultScreen(d);
    const unsigned long white = WhitePixel(d, screen);

    XGCValues values{};
    values.foreground = white;
    values.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(d, probe_->root(), GCForeground | GCSubwindowMode, &values);
    XFillRectangle(d, probe_->root(), gc, 40, 30, 64, 48);
    XFreeGC(d, gc);
    XClearArea(d, XId(window->Handle()), 0, 0, 0, 0, False);
    probe_->Sync();

    auto pixels = probe_->ReadPixels(XId(window->Handle()), 64, 48);
    ASSERT_EQ(pixels.size(), 64u * 48u);
    const int depth = DefaultDepth(d, screen);
    const unsigned long mask = depth >= 32 ? ~0ul : (1ul << depth) - 1;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), white & mask), static_cast<std::ptrdiff_t>(pixels.size()));
}

struct ExternalChange {
    const char* name;
    int x, y, width, height;
    bool resized;
    friend void PrintTo(const ExternalChange& change, std::ostream* out) { *out << change.name; }
};

class ExternalConfigureTest : public X11WindowSystemTest, public ::testing::WithParamInterface<ExternalChange> {};

TEST_P(ExternalConfigureTest, ReportsNewSizeAndKeepsOriginCurrent)
{
    const ExternalChange change = GetParam();
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    probe_->MoveResize(XId(window->Handle()), change.x, change.y, static_cast<unsigned>(change.width),
                       static_cast<unsigned>(change.height));

    ASSERT_TRUE(PumpUntil([&] { return window->ClientOrigin() == POINT{change.x, change.y}; }));
    if (change.resized) {
        ASSERT_TRUE(PumpUntil([&] { return !client.resizes.empty(); }));
        EXPECT_EQ(client.resizes, (std::vector<std::pair<Integer, Integer>>{{change.width, change.height}}));
    }
    HandleEverythingSentSoFar(window, client);
    EXPECT_EQ(client.resizes.size(), change.resized ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(, ExternalConfigureTest,
                         ::testing::Values(ExternalChange{"MoveOnly", 300, 220, 200, 150, false},
                                           ExternalChange{"MoveAndResize", 5, 600, 640, 480, true},
                                           ExternalChange{"ShrinkToOnePixel", 100, 100, 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11WindowSystemTest, SyntheticConfigureIsTakenInRootCoordinates)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    // The window stays where it is; a window manager says where its frame put it.
    probe_->SendSyntheticConfigure(XId(window->Handle()), 512, 384, 200, 150);
    ASSERT_TRUE(PumpUntil([&] { return window->ClientOrigin() == POINT{512, 384}; }));
    HandleEverythingSentSoFar(window, client);
    EXPECT_TRUE(client.resizes.empty());
}

// What a reparenting window manager does: the form window moves into a frame, the
// frame moves, and the form hears about it in synthetic and real events.
TEST_F(X11WindowSystemTest, FramedWindowKeepsItsScreenOriginCurrent)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    const Window id = XId(window->Handle());
    Display* d = probe_->display();
    Window frame = XCreateSimpleWindow(d, probe_->root(), 300, 200, 208, 177, 0, 0, 0);
    XReparentWindow(d, id, frame, 4, 23);
    XMapWindow(d, frame);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return window->ClientOrigin() == POINT{304, 223}; }));

    XMoveWindow(d, frame, 350, 250);
    probe_->SendSyntheticConfigure(id, 354, 273, 200, 150);
    ASSERT_TRUE(PumpUntil([&] { return window->ClientOrigin() == POINT{354, 273}; }));

    // A real event is relative to the frame; the origin must still be on the screen.
    XMoveWindow(d, frame, 360, 260);
    XResizeWindow(d, id, 220, 160);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return !client.resizes.empty(); }));
    EXPECT_EQ(window->ClientOrigin(), (POINT{364, 283}));
    EXPECT_EQ(client.resizes, (std::vector<std::pair<Integer, Integer>>{{220, 160}}));
    XReparentWindow(d, id, probe_->root(), 364, 283);  // as a window manager leaving
    XDestroyWindow(d, frame);
    probe_->Sync();
}

TEST_F(X11WindowSystemTest, SizesTheServerCannotTakeAreClampedWithoutAnXError)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    const Window id = XId(window->Handle());
    ::testing::internal::CaptureStderr();
    window->SetBounds(100, 100, 0, -5);
    ASSERT_TRUE(PumpUntil([&] {
        auto g = probe_->GetGeometry(id);
        return g && g->width == 1 && g->height == 1;
    }));
    window->SetBounds(-40000, 70000, 200, 150);
    HandleEverythingSentSoFar(window, client);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("X error"), std::string::npos) << errors;
    // The form asked for these sizes itself: they are no resize by the user.
    EXPECT_TRUE(client.resizes.empty());
}

TEST_F(X11WindowSystemTest, DeleteWindowIsACloseRequestOtherProtocolsAreNot)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    probe_->SendProtocol(XId(window->Handle()), "WM_TAKE_FOCUS");
    probe_->SendDeleteWindow(XId(window->Handle()));
    ASSERT_TRUE(PumpUntil([&] { return client.close_requests > 0; }));
    EXPECT_EQ(client.close_requests, 1);
}

TEST_F(X11WindowSystemTest, ProcessMessageTakesOneEventAndNeverBlocks)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    HandleEverythingSentSoFar(window, client);
    EXPECT_FALSE(ws_->ProcessMessage());

    probe_->SendDeleteWindow(XId(window->Handle()));
    probe_->SendDeleteWindow(XId(window->Handle()));
    probe_->Sync();
    ASSERT_TRUE(PollUntil([&] { return ws_->ProcessMessage(); }));
    EXPECT_EQ(client.close_requests, 1);
    ASSERT_TRUE(PollUntil([&] { return ws_->ProcessMessage(); }));
    EXPECT_EQ(client.close_requests, 2);
    EXPECT_FALSE(ws_->ProcessMessage());
}

}  // namespace

namespace {

// The connection's registry entry of a form window; nothing when it has none.
std::optional<x11::ProgramWindow> Entry(Window id)
{
    for (const x11::ProgramWindow& w : x11::Connection::Shared()->windows().All())
        if (w.id == id) return w;
    return std::nullopt;
}

bool SameEntry(const std::optional<x11::ProgramWindow>& entry, int x, int y, unsigned width, unsigned height,
               bool viewable)
{
    return entry && entry->x == x && entry->y == y && entry->width == width && entry->height == height &&
           entry->viewable == viewable;
}

void SetWmState(XWindowProbe& probe, Window window, long state)
{
    const Atom wm_state = probe.AtomNamed("WM_STATE");
    long data[2] = {state, 0};
    XChangeProperty(probe.display(), window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
    probe.Sync();
}

}  // namespace

// The registry the display driver reads: an entry from creation to destruction, viewable
// only while mapped, placed and not iconic, its origin the client area's on the root.
TEST_F(X11WindowSystemTest, RegistryFollowsTheWindowFromCreationToDestruction)
{
    FakeClient client;
    auto window = ws_->CreateFormWindow(client);
    const Window id = XId(window->Handle());
    ASSERT_TRUE(Entry(id));
    EXPECT_FALSE(Entry(id)->viewable);
    const std::uint64_t created = x11::Connection::Shared()->windows().generation();

    window->SetBounds(100, 100, 200, 150);
    window->Show();
    EXPECT_FALSE(window->Viewable()) << "viewable before the server said it is mapped";
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 100, 100, 200, 150, true); }));
    EXPECT_TRUE(window->Viewable());
    EXPECT_GT(x11::Connection::Shared()->windows().generation(), created);

    // Moved and resized by someone else.
    probe_->MoveResize(id, 300, 220, 320, 240);
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 300, 220, 320, 240, true); }));

    // Framed: the frame's place plus the window's place in it.
    Display* d = probe_->display();
    Window frame = XCreateSimpleWindow(d, probe_->root(), 50, 60, 330, 270, 0, 0, 0);
    XMapWindow(d, frame);
    XReparentWindow(d, id, frame, 5, 25);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 55, 85, 320, 240, true); }));
    // The frame moves; a synthetic event naming a place the window is not is replaced by
    // the place the server has.
    XMoveWindow(d, frame, 70, 80);
    probe_->SendSyntheticConfigure(id, 0, 0, 312, 213);
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 75, 105, 320, 240, true); }));
    HandleEverythingSentSoFar(window, client);
    EXPECT_TRUE(SameEntry(Entry(id), 75, 105, 320, 240, true));
    // The real resize only: the synthetic event's size was nobody's.
    EXPECT_EQ(client.resizes, (std::vector<std::pair<Integer, Integer>>{{320, 240}}));

    // Iconified the ICCCM way: WM_STATE Iconic, with or without an unmap.
    SetWmState(*probe_, id, IconicState);
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 75, 105, 320, 240, false); }));
    EXPECT_FALSE(window->Viewable());
    SetWmState(*probe_, id, NormalState);
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 75, 105, 320, 240, true); }));
    XUnmapWindow(d, id);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return Entry(id) && !Entry(id)->viewable; }));
    XMapWindow(d, id);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 75, 105, 320, 240, true); }));

    XReparentWindow(d, id, probe_->root(), 75, 105);
    XDestroyWindow(d, frame);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 75, 105, 320, 240, true); }));

    window.reset();
    EXPECT_FALSE(Entry(id));
}

// What openbox does when it restores a minimised window: the window is mapped in a frame
// that hides it, far from its place, and only then slides it in. The window counts as
// placed once it comes into view, at the place it is seen.
TEST_F(X11WindowSystemTest, MappedOutOfSightIsNotPlacedUntilItComesIntoView)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    const Window id = XId(window->Handle());
    ASSERT_TRUE(PumpUntil([&] { return window->Viewable(); }));

    Display* d = probe_->display();
    Window frame = XCreateSimpleWindow(d, probe_->root(), 600, 900, 4, 4, 0, 0, 0);
    XMapWindow(d, frame);
    XReparentWindow(d, id, frame, 1, 20);  // unmapped, moved in, mapped again: unseen
    probe_->Sync();
    HandleEverythingSentSoFar(window, client);
    EXPECT_FALSE(window->Viewable());
    EXPECT_FALSE(Entry(id)->viewable);

    XMoveResizeWindow(d, frame, 300, 200, 202, 175);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return window->Viewable(); }));
    EXPECT_EQ(window->ClientOrigin(), (POINT{301, 220}));
    EXPECT_TRUE(SameEntry(Entry(id), 301, 220, 200, 150, true));

    XReparentWindow(d, id, probe_->root(), 301, 220);
    XDestroyWindow(d, frame);
    probe_->Sync();
}

// What weston does: it moves the frame and tells the form nothing, and makes the form
// full-screen by resizing it in its frame first and moving the frame to the corner only
// afterwards. The origin follows the frame; the place between the two, partly off the
// screen, is not shown as the form's.
TEST_F(X11WindowSystemTest, OriginFollowsAFrameThatMovesWithoutAWordToTheForm)
{
    FakeClient client;
    auto window = ShownWindow(client, 100, 100, 200, 150);
    const Window id = XId(window->Handle());
    Display* d = probe_->display();
    Window frame = XCreateSimpleWindow(d, probe_->root(), 300, 200, 240, 210, 0, 0, 0);
    XMapWindow(d, frame);
    XReparentWindow(d, id, frame, 20, 40);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return window->Viewable() && window->ClientOrigin() == POINT{320, 240}; }));

    XMoveWindow(d, frame, 500, 400);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 520, 440, 200, 150, true); }))
        << "the origin stayed at " << window->ClientOrigin().x << "," << window->ClientOrigin().y;
    EXPECT_EQ(window->ClientOrigin(), (POINT{520, 440}));

    const int screen = DefaultScreen(d);
    const unsigned width = static_cast<unsigned>(DisplayWidth(d, screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(d, screen));
    XMoveResizeWindow(d, id, 0, 0, width, height);
    XResizeWindow(d, frame, width, height);
    probe_->Sync();
    HandleEverythingSentSoFar(window, client);
    EXPECT_EQ(client.resizes, (std::vector<std::pair<Integer, Integer>>{{width, height}}));
    EXPECT_FALSE(window->Viewable()) << "viewable at 500,400 at the screen's size";
    EXPECT_FALSE(Entry(id)->viewable);

    XMoveWindow(d, frame, 0, 0);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return SameEntry(Entry(id), 0, 0, width, height, true); }));
    EXPECT_TRUE(window->Viewable());
    EXPECT_EQ(window->ClientOrigin(), (POINT{0, 0}));

    // Unframed again: the old frame's moves are nothing to the form.
    XReparentWindow(d, id, probe_->root(), 10, 20);
    probe_->Sync();
    ASSERT_TRUE(PumpUntil([&] { return window->ClientOrigin() == POINT{10, 20}; }));
    XMoveWindow(d, frame, 50, 50);
    HandleEverythingSentSoFar(window, client);
    EXPECT_EQ(window->ClientOrigin(), (POINT{10, 20}));
    XDestroyWindow(d, frame);
    probe_->Sync();
}
