// The X error box against a real server: how it presents itself to a window manager,
// what it draws, what dismisses it, and that forms keep working while it is up. The
// box runs on the test's thread; the "user" acts from another thread and connection.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/error_box.h"
#include "x11/top_level_window.h"
#include "x11/window_system.h"
#include "x11/connection.h"

using namespace kernel;
using namespace vcl;

namespace {

using testsupport::PollUntil;
using testsupport::XWindowProbe;

// A form or application handle carries the X window id as its value, so a cast is enough to
// compare it with ids the probe reads from the server.
Window XId(HWND handle) { return static_cast<Window>(handle); }

// The counters are atomic because the box's loop raises them on the test's thread while the user's
// thread may be polling them.
struct FakeClient : vcl::FormWindowClient {
    std::atomic<int> resizes{0};
    std::atomic<int> close_requests{0};
    void WindowResized(Integer, Integer) override { ++resizes; }
    void WindowCloseRequested() override { ++close_requests; }
};

// What the user saw of the box before dismissing it.
struct Sighting {
    Window window = 0;
    XWindowProbe::Geometry geometry;
    std::vector<unsigned long> window_type;
    std::vector<unsigned long> transient_for;
    int screen_width = 0;
    int screen_height = 0;
    Atom dialog_type = 0;
};

// The user: waits for a box titled title to show, looks at it, then acts on it.
class User {
public:
    // The title and the action are moved into the thread's closure, since the thread goes on after
    // the constructor and its parameters are gone.
    User(std::string title, std::function<void(XWindowProbe&, const Sighting&)> act)
        : thread_([this, title = std::move(title), act = std::move(act)] {
              XWindowProbe probe;
              Sighting seen;
              found_ = PollUntil([&] {
                  seen.window = probe.FindByName(title);
                  // Finding the window is not enough: it can exist before it is mapped, and the
                  // user may act on it just when it is viewable.
                  return seen.window != 0 && probe.Viewable(seen.window);
              });
              if (!found_) return;
              // Everything is noted before the action runs, because the action may dismiss the box
              // and its properties would be gone.
              seen.geometry = *probe.GetGeometry(seen.window);
              seen.window_type = probe.GetItems(seen.window, "_NET_WM_WINDOW_TYPE");
              seen.transient_for = probe.GetItems(seen.window, "WM_TRANSIENT_FOR");
              seen.screen_width = DisplayWidth(probe.display(), DefaultScreen(probe.display()));
              seen.screen_height = DisplayHeight(probe.display(), DefaultScreen(probe.display()));
              seen.dialog_type = probe.AtomNamed("_NET_WM_WINDOW_TYPE_DIALOG");
              // Sighting is a plain struct without a lock. A test has to call Join before it reads
              // sighting(), which makes this write visible to it.
              sighting_ = seen;
              act(probe, seen);
              // Makes the server process the action's requests before the probe goes out of scope.
              probe.Sync();
          })
    {}
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here even when a test left early. A second Join does nothing.
    ~User() { Join(); }
    void Join()
    {
        if (thread_.joinable()) thread_.join();
    }
    bool found() const { return found_; }
    const Sighting& sighting() const { return sighting_; }

private:
    std::atomic<bool> found_{false};
    Sighting sighting_;
    // Declared last because members are initialised in declaration order: the thread starts at
    // once and writes the two members above.
    std::thread thread_;
};

class X11ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        // Whatever the test runner left ignored, these tests send quit signals.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // Opened after the signal defaults are set, so those calls cannot undo a handler installed
        // from here on.
        ws_ = vcl::OpenX11WindowSystem();
        ASSERT_NE(ws_, nullptr);
    }

    std::unique_ptr<vcl::WindowSystem> ws_;
};

struct Dismissal {
    const char* name;
    // The rectangle is in the box window's own coordinates, as the click helpers expect.
    std::function<void(XWindowProbe&, Window, XRectangle ok)> act;
    // GoogleTest finds this by argument lookup and prints the name in place of the struct's raw
    // bytes.
    friend void PrintTo(const Dismissal& dismissal, std::ostream* out) { *out << dismissal.name; }
};

const char kMessage[] = "Cannot initialize IDirectDraw.";

// The OK button of a box laid out like the one on screen: the same font, message and
// screen give the same layout.
XRectangle OkButton(const std::string& message)
{
    auto connection = x11::Connection::Shared();
    // The twin is not shown, and its title differs from the tested ones, so a user searching by
    // name does not act on it. The rectangle is returned by value before the twin is destroyed.
    vcl::X11ErrorBox twin(connection, vcl::X11Atoms::Intern(connection->display()), 0, "twin", message);
    return twin.button();
}

class DismissalTest : public X11ErrorBoxTest, public ::testing::WithParamInterface<Dismissal> {};

TEST_P(DismissalTest, BoxIsACentredDialogThatTheUserCanDismiss)
{
    const std::string title = std::string("Scanpane test ") + GetParam().name;
    // Worked out before the user starts, so the shared connection is used here on the test's own
    // thread.
    const XRectangle ok = OkButton(kMessage);
    // The user has to be started first, because ShowErrorBox returns after the box is dismissed
    // and nothing else here would do that. The lambda refers to locals, which stay alive until the
    // Join below.
    User user(title, [&](XWindowProbe& probe, const Sighting& seen) { GetParam().act(probe, seen.window, ok); });
    ws_->ShowErrorBox(title, kMessage);
    user.Join();
    ASSERT_TRUE(user.found()) << "no box titled \"" << title << "\" appeared";

    const Sighting& seen = user.sighting();
    EXPECT_EQ(seen.window_type, std::vector<unsigned long>{seen.dialog_type});
    // The application's window must be the sole entry, so the window manager ties the box to this
    // program.
    EXPECT_EQ(seen.transient_for, std::vector<unsigned long>{XId(ws_->ApplicationHandle())});
    // Whole-number division as in the layout: a box 301 wide on a 1024 wide screen sits at 723 / 2
    // = 361.
    EXPECT_EQ(seen.geometry.x, (seen.screen_width - seen.geometry.width) / 2);
    EXPECT_EQ(seen.geometry.y, (seen.screen_height - seen.geometry.height) / 2);

    XWindowProbe probe;
    // Polled from a fresh connection, since the server may handle the box's removal a little after
    // ShowErrorBox returns.
    EXPECT_TRUE(PollUntil([&] { return probe.FindByName(title) == 0; })) << "the box stayed";
}

// The case names become part of the test names, so they hold letters alone, without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    , DismissalTest,
    ::testing::Values(
        Dismissal{"Enter", [](XWindowProbe& p, Window w, XRectangle) { p.SendKey(w, XK_Return); }},
        Dismissal{"KeypadEnter", [](XWindowProbe& p, Window w, XRectangle) { p.SendKey(w, XK_KP_Enter); }},
        Dismissal{"Escape", [](XWindowProbe& p, Window w, XRectangle) { p.SendKey(w, XK_Escape); }},
        Dismissal{"ClickOnOk", [](XWindowProbe& p, Window w,
                                  XRectangle ok) { p.SendClick(w, ok.x + ok.width / 2, ok.y + ok.height / 2); }},
        Dismissal{"CloseByWindowManager", [](XWindowProbe& p, Window w, XRectangle) { p.SendDeleteWindow(w); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11ErrorBoxTest, FormsAreServedWhileTheBoxIsUpAndStrayInputIsIgnored)
{
    // Declared before the form, which calls back into it, so it is destroyed after the form.
    FakeClient client;
    auto form = ws_->CreateFormWindow(client);
    form->SetBounds(20, 20, 200, 150);
    form->Show();
    // Taken before the user starts, so the other thread needs just the id and does not touch the
    // form object.
    const Window form_id = XId(form->Handle());

    std::atomic<bool> box_was_up_after_stray_input{false};
    const XRectangle ok = OkButton(kMessage);
    User user("Busy box", [&](XWindowProbe& probe, const Sighting& seen) {
        probe.SendKey(seen.window, XK_a);
        probe.SendClick(seen.window, 2, 2);  // beside the button
        // A press two pixels inside OK and a release outside it must not count as a click: the
        // button needs both within its bounds.
        probe.SendButton(seen.window, ButtonPress, ok.x + 2, ok.y + 2);
        probe.SendButton(seen.window, ButtonRelease, 1, 1);  // pressed on OK, let go outside
        // Sent last and over the same connection as the stray input, so the server handles it
        // after them. The new size, 321 by 123, differs from the form's 200 by 150, so a resize
        // must be reported.
        probe.MoveResize(form_id, 20, 20, 321, 123);
        // The box's loop handles events in order: the resize means the stray input is done.
        if (!PollUntil([&] { return client.resizes > 0; })) return;
        // A box that had taken any of the stray input as a dismissal would no longer be viewable
        // here.
        box_was_up_after_stray_input = probe.Viewable(seen.window);
        probe.SendKey(seen.window, XK_Return);
    });
    ws_->ShowErrorBox("Busy box", kMessage);
    user.Join();
    ASSERT_TRUE(user.found());
    // Exactly one: SetBounds and Show must not report a resize of their own, or the user's wait
    // would end before the stray input was handled.
    EXPECT_EQ(client.resizes, 1);
    EXPECT_TRUE(box_was_up_after_stray_input);
}

TEST_F(X11ErrorBoxTest, QuitSignalDismissesTheBoxAndStaysForTheMainForm)
{
    FakeClient client;
    auto form = ws_->CreateFormWindow(client);
    // The signal goes to the whole process once the box is on the screen, so it arrives while the
    // box's loop is running.
    User user("Signalled box", [](XWindowProbe&, const Sighting&) { kill(getpid(), SIGTERM); });
    ws_->ShowErrorBox("Signalled box", kMessage);
    user.Join();
    ASSERT_TRUE(user.found());
    // The signal ended the box but the form has not been told. The next ProcessMessage delivers
    // the close request, so a quit during an error box is not lost.
    EXPECT_EQ(client.close_requests, 0);
    EXPECT_TRUE(ws_->ProcessMessage());
    EXPECT_EQ(client.close_requests, 1);
}

// Pixels of the box as the probe reads them, once drawn.
class DrawnBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        connection_ = x11::Connection::Shared();
        ASSERT_NE(connection_, nullptr);
        atoms_ = vcl::X11Atoms::Intern(connection_->display());
        probe_ = std::make_unique<XWindowProbe>();
    }

    // Runs the box's events until the probe sees its button outline drawn.
    std::vector<unsigned long> ShowAndRead(vcl::X11ErrorBox& box)
    {
        box.Show();
        Display* d = connection_->display();
        const unsigned long black = BlackPixel(d, DefaultScreen(d));
        const XRectangle ok = box.button();
        std::vector<unsigned long> pixels;
        EXPECT_TRUE(PollUntil([&] {
            // XPending is asked first because XNextEvent blocks on an empty queue, which would
            // keep the poll from reaching its time limit.
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                box.HandleEvent(event);
            }
            pixels = probe_->ReadPixels(box.window(), box.width(), box.height());
            // Pixels are stored row by row. With a width of 300 and the button at 120,80 the
            // outline's corner is at 80 * 300 + 120 = 24120. An empty read means trying again.
            return !pixels.empty() && pixels[static_cast<std::size_t>(ok.y * box.width() + ok.x)] == black;
        }));
        return pixels;
    }

    // Black pixels above the button, where the message goes.
    long InkAboveButton(const vcl::X11ErrorBox& box, const std::vector<unsigned long>& pixels)
    {
        Display* d = connection_->display();
        const unsigned long black = BlackPixel(d, DefaultScreen(d));
        // Ends at the first pixel of the button's top row: for y = 80 and width 300 the first
        // 24000 pixels are counted. The vector must hold a read of the full box.
        const auto end = pixels.begin() + static_cast<long>(box.button().y) * box.width();
        return std::count(pixels.begin(), end, black);
    }

    std::shared_ptr<x11::Connection> connection_;
    vcl::X11Atoms atoms_;
    std::unique_ptr<XWindowProbe> probe_;
};

TEST_F(DrawnBoxTest, MessageIsDrawnInTheFixedFont)
{
    vcl::X11ErrorBox box(connection_, atoms_, 0, "Drawn", kMessage);
    ASSERT_TRUE(box);
    ASSERT_TRUE(box.has_font());
    auto pixels = ShowAndRead(box);
    // A lower bound shows that text is there without tying the test to the exact glyph shapes.
    EXPECT_GT(InkAboveButton(box, pixels), 50);
}

TEST_F(DrawnBoxTest, WithoutTheFontTheBoxStillShowsWithoutText)
{
    // The last argument replaces the default font pattern with one that matches no font.
    vcl::X11ErrorBox box(connection_, atoms_, 0, "Fontless", kMessage, "-scanpane-no-such-font-*");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box.has_font());
    auto pixels = ShowAndRead(box);
    // Zero also shows that the box draws nothing else in black above its button, so the ink
    // counted in the font test is the message.
    EXPECT_EQ(InkAboveButton(box, pixels), 0);
    EXPECT_TRUE(probe_->Viewable(box.window()));

    XEvent enter{};
    enter.xkey.type = KeyPress;
    enter.xkey.window = box.window();
    enter.xkey.display = connection_->display();
    // Keycodes depend on the server's keyboard map, so the one for Escape is looked up. The event
    // goes straight to HandleEvent without passing through the server.
    enter.xkey.keycode = XKeysymToKeycode(connection_->display(), XK_Escape);
    box.HandleEvent(enter);
    EXPECT_TRUE(box.dismissed());
}

// Everything the box holds on the client side is freed (LeakSanitizer watches this)
// and nothing is asked of the dead connection.
TEST_F(DrawnBoxTest, BoxOutlivesItsConnection)
{
    {
        // The inner block makes this box's destructor run after the connection has died and before
        // the next box is made.
        vcl::X11ErrorBox box(connection_, atoms_, 0, "Orphan", kMessage);
        ASSERT_TRUE(box.has_font());
        ShowAndRead(box);
        // XKillClient closes the connection that owns the given window, here the shared one. It is
        // sent by the probe, whose own connection survives.
        XKillClient(probe_->display(), box.window());
        probe_->Sync();
        ASSERT_TRUE(PollUntil([&] {
            // Xlib notices a closed connection when it next talks to the server, so the round trip
            // is repeated until the connection reports itself broken.
            XSync(connection_->display(), False);
            return connection_->broken();
        }));
        box.Show();
        XEvent expose{};
        expose.xexpose.type = Expose;
        expose.xexpose.window = box.window();
        // The box still recognises an event for its own window and reports it as handled, though
        // there is no server left to draw on.
        EXPECT_TRUE(box.HandleEvent(expose));
    }
    vcl::X11ErrorBox late(connection_, atoms_, 0, "Too late", kMessage);
    // A box made on a broken connection converts to false, which is how callers learn that it
    // cannot be shown.
    EXPECT_FALSE(late);
}

TEST_F(DrawnBoxTest, BoxGrowsWithItsMessageButStaysOnTheScreen)
{
    Display* d = connection_->display();
    vcl::X11ErrorBox one_line(connection_, atoms_, 0, "Sized", "short");
    vcl::X11ErrorBox three_lines(connection_, atoms_, 0, "Sized", "short\nlines\nthree");
    // One very wide line and 3001 line breaks push both dimensions past the screen, so width and
    // height must each stop at the display's size.
    vcl::X11ErrorBox huge(connection_, atoms_, 0, "Sized", std::string(5000, 'W') + "\n" + std::string(3000, '\n'));
    EXPECT_GT(three_lines.height(), one_line.height());
    // All three lines have five characters, as the single line does, so in a fixed-width font they
    // need the same width.
    EXPECT_EQ(three_lines.width(), one_line.width());
    EXPECT_EQ(huge.width(), DisplayWidth(d, DefaultScreen(d)));
    EXPECT_EQ(huge.height(), DisplayHeight(d, DefaultScreen(d)));
    // Text may be cut off in the clamped box, but the button has to lie wholly inside it or the
    // user could not click it.
    EXPECT_GE(huge.button().y, 0);
    EXPECT_LE(huge.button().y + huge.button().height, huge.height());
}

}  // namespace
