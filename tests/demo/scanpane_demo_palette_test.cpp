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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/private_xvfb.h"
#include "support/screen_pixels.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;

// Where the stored layout puts the form's client area; no window manager moves it.
constexpr int kClientLeft = 247;
constexpr int kClientTop = 119;
constexpr int kClientWidth = 366;
constexpr int kClientHeight = 270;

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
    testsupport::PrivateXvfb server("640x480x8", c.options);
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
    }) && form != 0) << "no Form1 appeared; standard error: " << demo.Stderr();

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
    })) << "no error box; standard error: " << demo.Stderr();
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

INSTANTIATE_TEST_SUITE_P(
    Screens, DemoOnPaletteScreen,
    ::testing::Values(
        // White at 1 and RENDER's colours after it: index 1 is not the palette's.
        PaletteScreen{"WhiteAtOne", "", true},
        // White at 255, the rest free: the default colormap can hold the palette.
        PaletteScreen{"WhiteAt255", "-blackpixel 0 -whitepixel 255 -extension RENDER", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
