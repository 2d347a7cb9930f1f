// Forms and ScanpaneDemo under a reparenting window manager (openbox on Xvfb): the
// window is configured once, frames start only where the window finally is, none are
// drawn while it is minimised, and they come back when it is restored.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/blocked_in_poll.h"
#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/screen_pixels.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/window_system.h"
#include "x11/connection.h"

using namespace kernel;
using namespace vcl;

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;
using testsupport::ScreenPixels;
using testsupport::XWindowProbe;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// xdotool acting on a window, as a user's desktop would; true when it succeeded.
bool Xdotool(const std::string& command, Window window)
{
    const std::string line = "xdotool " + command + " " + std::to_string(window) + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

long WmState(const XWindowProbe& probe, Window window)
{
    const auto items = probe.GetItems(window, "WM_STATE");
    return items.empty() ? -1 : static_cast<long>(items.front());
}

// The client window named name, framed or not: a child of the root or of a frame.
Window FindClientNamed(const XWindowProbe& probe, const std::string& name)
{
    Window found = 0;
    Window root = 0;
    Window parent = 0;
    Window* frames = nullptr;
    unsigned count = 0;
    if (!XQueryTree(probe.display(), probe.root(), &root, &parent, &frames, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        if (probe.GetText(frames[i], "WM_NAME") == name && probe.Viewable(frames[i])) {
            found = frames[i];
            break;
        }
        Window* children = nullptr;
        unsigned inner = 0;
        if (XQueryTree(probe.display(), frames[i], &root, &parent, &children, &inner)) {
            for (unsigned j = 0; j < inner; ++j)
                if (probe.GetText(children[j], "WM_NAME") == name && probe.Viewable(children[j])) found = children[j];
            if (children != nullptr) XFree(children);
        }
    }
    if (frames != nullptr) XFree(frames);
    return found;
}

class OpenboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_.empty());
        probe_ = std::make_unique<XWindowProbe>();
        ASSERT_NE(probe_->display(), nullptr);
        Display* d = probe_->display();
        ASSERT_NE(XGetSelectionOwner(d, probe_->AtomNamed("WM_S0")), 0u) << "no window manager runs";
        screen_ = Rect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
        bits_ = testsupport::ComparedBits(d);
        pixel_len_ = testsupport::ScreenPixelLen(d);
        ASSERT_GT(pixel_len_, 0);
    }

    // The window's client area and the frame around it, as the server has them now.
    Rect ClientRect(Window window) const
    {
        auto g = probe_->GetGeometry(window);
        return g ? Rect{g->x, g->y, g->width, g->height} : Rect{};
    }
    Rect FrameRect(Window window) const
    {
        auto g = probe_->GetGeometry(window);
        if (!g || g->parent == probe_->root()) return ClientRect(window);
        XWindowAttributes frame{};
        if (!XGetWindowAttributes(probe_->display(), g->parent, &frame)) return Rect{};
        return Rect{frame.x, frame.y, frame.width + 2 * frame.border_width, frame.height + 2 * frame.border_width};
    }

    ScreenPixels Grab(const Rect& r) const
    {
        return testsupport::ReadScreen(probe_->display(), r.x, r.y, r.width, r.height);
    }

    std::string display_;
    std::unique_ptr<XWindowProbe> probe_;
    Rect screen_;
    std::uint32_t bits_ = 0;
    int pixel_len_ = 0;
};

// --- the form window itself, in this process ---------------------------------------

struct NoClient : vcl::FormWindowClient {
    void WindowResized(Integer, Integer) override {}
    void WindowCloseRequested() override {}
};

class FormUnderOpenbox : public OpenboxTest {
protected:
    void SetUp() override
    {
        OpenboxTest::SetUp();
        if (HasFatalFailure()) return;
        ws_ = vcl::OpenX11WindowSystem();
        ASSERT_NE(ws_, nullptr);
    }

    bool PumpUntil(const std::function<bool()>& condition)
    {
        return PollUntil([&] {
            while (ws_->ProcessMessage()) {
            }
            return condition();
        });
    }

    // Pumps until the window turns viewable; where it says it is at that moment, and
    // where the server has it.
    void ExpectViewableAtItsFinalPlace(vcl::FormWindow& window, const char* when)
    {
        const Window id = static_cast<Window>(window.Handle());
        ASSERT_TRUE(PumpUntil([&] { return window.Viewable(); })) << when << ": never viewable";
        const POINT origin = window.ClientOrigin();
        // An absence: a move after the window turned viewable would show by now. One
        // that comes later only lets the test pass wrongly, never fail wrongly.
        std::this_thread::sleep_for(300ms);
        while (ws_->ProcessMessage()) {
        }
        const Rect client = ClientRect(id);
        EXPECT_EQ(origin, (POINT{client.x, client.y})) << when << ": viewable before it was placed";
        EXPECT_EQ(window.ClientOrigin(), (POINT{client.x, client.y})) << when;
        for (const x11::ProgramWindow& entry : x11::Connection::Shared()->windows().All())
            if (entry.id == id) {
                EXPECT_EQ((Rect{entry.x, entry.y, static_cast<int>(entry.width), static_cast<int>(entry.height)}),
                          client)
                    << when;
                EXPECT_TRUE(entry.viewable) << when;
            }
    }

    std::unique_ptr<vcl::WindowSystem> ws_;
};

TEST_F(FormUnderOpenbox, ViewableOnlyAtItsFramedPlaceAndNotWhileMinimised)
{
    NoClient client;
    auto window = ws_->CreateFormWindow(client);
    window->SetCaption("Framed");
    window->SetBounds(247, 119, 366, 270);
    window->Show();
    ExpectViewableAtItsFinalPlace(*window, "first map");
    const Window id = static_cast<Window>(window->Handle());
    const Rect client_area = ClientRect(id);
    EXPECT_NE(client_area, (Rect{247, 119, 366, 270})) << "openbox gave the window no frame";
    EXPECT_EQ(client_area.width, 366);
    EXPECT_EQ(client_area.height, 270);

    ASSERT_TRUE(Xdotool("windowminimize", id));
    ASSERT_TRUE(PumpUntil([&] { return !window->Viewable(); })) << "still viewable when minimised";
    EXPECT_TRUE(PollUntil([&] { return WmState(*probe_, id) == IconicState; }));

    // Restoring slides the frame in from off the screen: viewable only at the end.
    ASSERT_TRUE(Xdotool("windowactivate", id));
    ExpectViewableAtItsFinalPlace(*window, "restore");
    EXPECT_EQ(ClientRect(id), client_area);
}

// --- ScanpaneDemo -------------------------------------------------------------------

class DemoUnderOpenbox : public OpenboxTest {
protected:
    void SetUp() override
    {
        OpenboxTest::SetUp();
        if (HasFatalFailure()) return;
        // A desktop that is not black, so that a cleared frame outside the form shows.
        Display* d = probe_->display();
        XSetWindowBackground(d, probe_->root(), 0x336699u & bits_);
        XClearWindow(d, probe_->root());
        probe_->Sync();
        ASSERT_EQ(FindClientNamed(*probe_, "Form1"), 0u) << "a Form1 is on the screen already";
    }

    void TearDown() override
    {
        if (demo_ && demo_->Running()) {
            ADD_FAILURE() << "ScanpaneDemo was still running; its standard error: " << demo_->Stderr();
            demo_->Kill();
        }
    }

    Window StartDemo()
    {
        demo_ = std::make_unique<testsupport::ChildProcess>(SCANPANE_DEMO_PATH, display_);
        if (!demo_->started()) return 0;
        Window form = 0;
        const bool shown = PollUntil([&] {
            form = FindClientNamed(*probe_, "Form1");
            return form != 0 || !demo_->Running();
        });
        EXPECT_TRUE(shown && form != 0) << "no Form1 appeared; standard error: " << demo_->Stderr();
        return form;
    }

    // Polls until the rectangle shows a frame of the animation; its phases.
    std::vector<int> WaitForFrame(const Rect& client)
    {
        std::vector<int> phases;
        PollUntil([&] {
            phases = testsupport::PhasesShown(Grab(client), pixel_len_, bits_);
            return !phases.empty();
        });
        return phases;
    }

    void ExpectAnimationRuns(const Rect& client)
    {
        const std::vector<int> first = WaitForFrame(client);
        ASSERT_FALSE(first.empty()) << "no frame in the client area " << client;
        std::vector<int> later;
        EXPECT_TRUE(PollUntil([&] {
            later = testsupport::PhasesShown(Grab(client), pixel_len_, bits_);
            return !later.empty() && later != first;
        })) << "the animation stayed at phase "
            << testsupport::Phases(first);
    }

    void CloseDemo(Window form)
    {
        probe_->SendDeleteWindow(form);
        const std::optional<ChildExit> exit = demo_->WaitExit(10s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; standard error: " << demo_->Stderr();
        EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << demo_->Stderr();
        // The frame goes with it: the next start begins on a clear desktop.
        PollUntil([&] { return FindClientNamed(*probe_, "Form1") == 0; });
    }

    std::unique_ptr<testsupport::ChildProcess> demo_;
};

// Pixels of after that differ from before outside the frame.
int ChangedOutside(const ScreenPixels& before, const ScreenPixels& after, const Rect& frame, std::uint32_t bits)
{
    int changed = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (!frame.Contains(x, y) && ((before.at(x, y) ^ after.at(x, y)) & bits) != 0) ++changed;
    return changed;
}

// The window manager sees one configure; the first frame waits for the final place. A
// frame anywhere else stays on the desktop (nothing repaints it) or on the frame's
// decorations, which are the same at every start.
TEST_F(DemoUnderOpenbox, TwentyStartsDrawNothingOutsideTheFinalClientArea)
{
    const ScreenPixels desktop = Grab(screen_);
    ASSERT_FALSE(desktop.empty());
    std::optional<Rect> first_frame;
    ScreenPixels first_decorations;
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const Window form = StartDemo();
        ASSERT_NE(form, 0u);
        ASSERT_FALSE(WaitForFrame(ClientRect(form)).empty()) << "no frame at " << ClientRect(form);
        const Rect client = ClientRect(form);
        const Rect frame = FrameRect(form);
        EXPECT_EQ(client.width, 366);
        EXPECT_EQ(client.height, 270);

        const ScreenPixels screen = Grab(screen_);
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(ChangedOutside(desktop, screen, frame, bits_), 0) << "drawn outside the frame " << frame;
        // The decorations: the frame minus the client area, compared with the first start's.
        ScreenPixels decorations = Grab(frame);
        for (int y = 0; y < decorations.height; ++y)
            for (int x = 0; x < decorations.width; ++x)
                if (client.Contains(frame.x + x, frame.y + y))
                    decorations.values[static_cast<std::size_t>(y * decorations.width + x)] = 0;
        if (!first_frame) {
            first_frame = frame;
            first_decorations = decorations;
        } else {
            EXPECT_EQ(frame, *first_frame);
            EXPECT_TRUE(decorations.values == first_decorations.values) << "the frame's decorations differ";
        }
        CloseDemo(form);
        EXPECT_EQ(demo_->Stderr(), "");
        if (HasFailure()) break;
    }
}

TEST_F(DemoUnderOpenbox, NoFramesWhileMinimisedAndFramesAgainWhenRestored)
{
    const Window form = StartDemo();
    ASSERT_NE(form, 0u);
    const Rect client = ClientRect(form);
    ExpectAnimationRuns(client);

    ASSERT_TRUE(Xdotool("windowminimize", form));
    ASSERT_TRUE(PollUntil([&] {
        auto g = probe_->GetGeometry(form);
        return g && g->map_state == IsUnmapped && WmState(*probe_, form) == IconicState;
    }));
    // Openbox's iconify animation is over once the frame is unmapped too.
    ASSERT_TRUE(PollUntil([&] {
        auto g = probe_->GetGeometry(form);
        XWindowAttributes frame{};
        return g && XGetWindowAttributes(probe_->display(), g->parent, &frame) && frame.map_state == IsUnmapped;
    }));
    // The demo has seen the window go once its loop waits for messages with nothing to
    // draw: it then sleeps in poll without a timeout on its X connection and signal pipe
    // (Xlib waiting for a reply polls the connection alone). A frame it drew before that
    // may have reached the desktop: what counts is that nothing changes from here on.
    ASSERT_TRUE(PollUntil([&] { return testsupport::BlockedInPoll(demo_->pid(), demo_->pid(), 2); }, 30s))
        << "the demo did not stop drawing when minimised";
    const ScreenPixels where_it_was = Grab(client);
    ASSERT_FALSE(where_it_was.empty());
    // Fifteen frame times: a running animation would have changed it many times over. An
    // absence: a slow machine can only hide a frame, never show one.
    const auto end = std::chrono::steady_clock::now() + 300ms;
    int grabs = 0;
    while (std::chrono::steady_clock::now() < end) {
        const ScreenPixels now = Grab(client);
        ++grabs;
        ASSERT_TRUE(now.values == where_it_was.values)
            << "the screen where the client area was changed, grab " << grabs;
        std::this_thread::sleep_for(10ms);
    }

    ASSERT_TRUE(Xdotool("windowactivate", form));
    ASSERT_TRUE(PollUntil([&] { return probe_->Viewable(form) && ClientRect(form) == client; }));
    ExpectAnimationRuns(client);
    CloseDemo(form);
    EXPECT_EQ(demo_->Stderr(), "") << "an error while the window came back";
}

TEST_F(DemoUnderOpenbox, PartlyOffTheScreenShowsTheErrorBoxAndAnimatesWhenBack)
{
    const Window form = StartDemo();
    ASSERT_NE(form, 0u);
    const Rect client = ClientRect(form);
    ExpectAnimationRuns(client);

    const std::string move_off = "xdotool windowmove " + std::to_string(form) + " " +
                                 std::to_string(screen_.width - 100) + " " + std::to_string(client.y) +
                                 " >/dev/null 2>&1";
    ASSERT_EQ(std::system(move_off.c_str()), 0);
    Window box = 0;
    ASSERT_TRUE(PollUntil([&] {
        box = FindClientNamed(*probe_, "ScanpaneDemo");
        return box != 0;
    })) << "no error box; standard error: "
        << demo_->Stderr();
    const std::string report = "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n";
    EXPECT_TRUE(PollUntil([&] { return demo_->Stderr().find(report) != std::string::npos; }))
        << "standard error: " << demo_->Stderr();

    const std::string move_back = "xdotool windowmove " + std::to_string(form) + " " + std::to_string(client.x) + " " +
                                  std::to_string(client.y) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(move_back.c_str()), 0);
    // Wherever the window manager puts the frame for that request, on the screen again.
    Rect back;
    ASSERT_TRUE(PollUntil([&] {
        back = ClientRect(form);
        return back.x >= 0 && back.y >= 0 && back.x + back.width <= screen_.width &&
               back.y + back.height <= screen_.height;
    })) << "now at "
        << ClientRect(form);
    probe_->SendKey(box, XK_Return);
    EXPECT_TRUE(PollUntil([&] { return FindClientNamed(*probe_, "ScanpaneDemo") == 0; })) << "the box stayed";
    ExpectAnimationRuns(back);
    CloseDemo(form);
    EXPECT_EQ(demo_->Stderr(), report);
}

}  // namespace
