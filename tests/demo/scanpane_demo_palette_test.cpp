// ScanpaneDemo on 8-bit palette screens of the test's own, each with its default
// colormap laid out another way: the dots it stores (index 255) must show white
// through the colormap its form window uses, and that colormap must be the one
// installed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/private_xvfb.h"
#include "support/scoped_env.h"
#include "support/screen_pixels.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;

using testsupport::kClientHeight;
using testsupport::kClientLeft;
using testsupport::kClientTop;
using testsupport::kClientWidth;

struct PaletteScreen {
    const char* name;
    const char* options;
    bool own_colormap;  // whether the form needs a colormap of its own there
    friend void PrintTo(const PaletteScreen& screen, std::ostream* out) { *out << screen.name; }
};

class DemoOnPaletteScreen : public ::testing::TestWithParam<PaletteScreen> {
protected:
    void TearDown() override { unsetenv("DISPLAY"); }
};

TEST_P(DemoOnPaletteScreen, DotsShowWhiteThroughTheFormsInstalledColormapAndTheErrorBoxSharesIt)
{
    const PaletteScreen& c = GetParam();
    testsupport::PrivateXvfb server("640x480x8", false, c.options);
    ASSERT_FALSE(server.display().empty());
    setenv("DISPLAY", server.display().c_str(), 1);
    testsupport::XWindowProbe probe;
    ASSERT_NE(probe.display(), nullptr);
    Display* display = probe.display();
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, server.display());
    ASSERT_TRUE(demo.started());

    Window form = 0;
    ASSERT_TRUE(PollUntil([&] {
                    form = probe.FindByName("Form1");
                    return (form != 0 && probe.Viewable(form)) || !demo.Running();
                }) &&
                form != 0)
        << "no Form1 appeared; standard error: " << demo.Stderr();

    // A frame: black (0) with dots of index 255, two pixels each (bytes FF FF 00 00).
    std::set<std::uint32_t> values;
    const bool drawn = PollUntil([&] {
        const testsupport::ScreenPixels shown =
            testsupport::ReadScreen(display, kClientLeft, kClientTop, kClientWidth, kClientHeight);
        values = std::set<std::uint32_t>(shown.values.begin(), shown.values.end());
        return values.count(255) > 0;
    });
    ASSERT_TRUE(drawn) << "no dot was drawn; standard error: " << demo.Stderr();
    EXPECT_EQ(values, (std::set<std::uint32_t>{0, 255}));

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, form, &attributes));
    const Colormap default_colormap = DefaultColormap(display, DefaultScreen(display));
    EXPECT_EQ(attributes.colormap != default_colormap, c.own_colormap);
    EXPECT_TRUE(attributes.map_installed) << "the form's colormap is not the one the screen shows";
    XColor shown[2] = {};
    shown[0].pixel = 255;
    shown[1].pixel = 0;
    XQueryColors(display, attributes.colormap, shown, 2);
    EXPECT_TRUE(shown[0].red == 0xFFFF && shown[0].green == 0xFFFF && shown[0].blue == 0xFFFF)
        << "index 255 shows " << std::hex << shown[0].red << "," << shown[0].green << "," << shown[0].blue;
    EXPECT_TRUE(shown[1].red == 0 && shown[1].green == 0 && shown[1].blue == 0)
        << "index 0 shows " << std::hex << shown[1].red << "," << shown[1].green << "," << shown[1].blue;

    // The error box of a lock that fails (the form partly off the screen) uses the
    // same colormap, and its white background shows white through it.
    probe.MoveResize(form, 640 - 100, kClientTop, kClientWidth, kClientHeight);
    Window box = 0;
    ASSERT_TRUE(PollUntil([&] {
        box = probe.FindByName("ScanpaneDemo");
        return box != 0 && probe.Viewable(box);
    })) << "no error box; standard error: "
        << demo.Stderr();
    XWindowAttributes box_attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, box, &box_attributes));
    EXPECT_EQ(box_attributes.colormap, attributes.colormap);
    const std::vector<unsigned long> box_pixels = probe.ReadPixels(box, 4, 4);
    ASSERT_FALSE(box_pixels.empty());
    XColor background{};
    background.pixel = box_pixels[2 * 4 + 2];
    XQueryColors(display, box_attributes.colormap, &background, 1);
    EXPECT_TRUE(background.red == 0xFFFF && background.green == 0xFFFF && background.blue == 0xFFFF)
        << "the box's background, pixel " << background.pixel << ", shows " << std::hex << background.red << ","
        << background.green << "," << background.blue;
    probe.MoveResize(form, kClientLeft, kClientTop, kClientWidth, kClientHeight);
    probe.SendKey(box, XK_Return);
    EXPECT_TRUE(PollUntil([&] { return !probe.Viewable(box); })) << "Enter did not dismiss the error box";

    probe.SendDeleteWindow(form);
    const std::optional<ChildExit> exit = demo.WaitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << demo.Stderr();
    EXPECT_EQ(demo.Stderr(), "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n");
    // The program's colormap went with it.
    int count = 0;
    Colormap* installed = XListInstalledColormaps(display, probe.root(), &count);
    EXPECT_TRUE(count >= 1 && installed[0] == default_colormap);
    XFree(installed);
}

// The client window called name anywhere below the root (a window manager puts it in
// a frame); 0 when there is none.
Window FindClient(Display* display, Window parent, const std::string& name, int depth = 0)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (depth > 3 || !XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title != nullptr && name == title) found = children[i];
        if (title != nullptr) XFree(title);
        if (found == 0) found = FindClient(display, children[i], name, depth + 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

Window ParentOf(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children != nullptr) XFree(children);
    return parent;
}

Colormap InstalledColormap(Display* display)
{
    int count = 0;
    Colormap* installed = XListInstalledColormaps(display, DefaultRootWindow(display), &count);
    const Colormap first = count > 0 ? installed[0] : None;
    XFree(installed);
    return first;
}

// Asks the window manager to give a window the focus, as a pager would.
void Activate(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: honoured at once
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// With a window manager the program installs nothing itself: the manager installs the
// form's colormap when the form has the focus and another window's when that one has.
TEST(DemoOnPaletteScreenWithAWindowManager, TheFormsColormapIsInstalledWithTheFocus)
{
    testsupport::PrivateXvfb server("640x480x8");
    ASSERT_FALSE(server.display().empty());
    setenv("DISPLAY", server.display().c_str(), 1);
    testsupport::XWindowProbe probe;
    ASSERT_NE(probe.display(), nullptr);
    Display* display = probe.display();
    const Colormap default_colormap = DefaultColormap(display, DefaultScreen(display));
    // Openbox keeps a log and sessions under the home directory: give it one of its own.
    char home_pattern[] = "/tmp/scanpane-openbox-XXXXXX";
    ASSERT_NE(mkdtemp(home_pattern), nullptr);
    const std::string home = home_pattern;
    struct RemoveHome {
        std::string path;
        ~RemoveHome() { std::filesystem::remove_all(path); }
    } remove_home{home};
    std::optional<testsupport::ChildProcess> manager;
    {
        testsupport::ScopedEnv home_variable("HOME", home.c_str());
        testsupport::ScopedEnv cache("XDG_CACHE_HOME", (home + "/.cache").c_str());
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", (home + "/.config").c_str());
        // Openbox owns the screen a while before it handles map requests, and loses
        // those that come in between: it says when it is ready by the startup command.
        manager.emplace(SCANPANE_OPENBOX_PATH, server.display(),
                        testsupport::ChildOptions{{}, {}, {"--sm-disable", "--startup", "touch " + home + "/ready"}});
    }
    ASSERT_TRUE(manager->started());
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(home + "/ready") || !manager->Running(); }) &&
                manager->Running())
        << "openbox did not start; its standard error: " << manager->Stderr();
    const Window other = XCreateSimpleWindow(display, probe.root(), 10, 10, 50, 50, 0, 0, 0);
    XStoreName(display, other, "Other");
    XMapWindow(display, other);
    ASSERT_TRUE(PollUntil([&] { return ParentOf(display, other) != probe.root(); }))
        << "openbox framed no window; its standard error: " << manager->Stderr();

    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, server.display());
    ASSERT_TRUE(demo.started());
    Window form = 0;
    XWindowAttributes attributes{};
    ASSERT_TRUE(PollUntil([&] {
                    form = FindClient(display, probe.root(), "Form1");
                    return (form != 0 && XGetWindowAttributes(display, form, &attributes) &&
                            attributes.map_state == IsViewable) ||
                           !demo.Running();
                }) &&
                form != 0)
        << "no Form1 appeared; standard error: " << demo.Stderr();
    ASSERT_NE(attributes.colormap, default_colormap);
    Activate(display, form);
    EXPECT_TRUE(PollUntil([&] { return InstalledColormap(display) == attributes.colormap; }))
        << "the form has the focus, but its colormap is not installed";

    // Another client's window takes the focus, and with it the screen's colormap.
    Activate(display, other);
    EXPECT_TRUE(PollUntil([&] { return InstalledColormap(display) == default_colormap; }))
        << "another window has the focus, but the form's colormap stays installed";
    Activate(display, form);
    EXPECT_TRUE(PollUntil([&] { return InstalledColormap(display) == attributes.colormap; }))
        << "the form has the focus again, but its colormap is not installed";

    probe.SendDeleteWindow(form);
    const std::optional<ChildExit> exit = demo.WaitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << demo.Stderr();
    XDestroyWindow(display, other);
    XSync(display, False);
    unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(Screens, DemoOnPaletteScreen,
                         ::testing::Values(
                             // White at 1 and RENDER's colours after it: index 1 is not the palette's.
                             PaletteScreen{"WhiteAtOne", "", true},
                             // White at 255, the rest free: the default colormap can hold the palette.
                             PaletteScreen{"WhiteAt255", "-blackpixel 0 -whitepixel 255 -extension RENDER", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
