// The system palette's colormap on real servers of the test's own: each case needs a
// server configured its own way (which cells the default colormap has free, which
// visual), and another client that holds cells first or plays a window manager.
#include <gtest/gtest.h>

#include "x11/system_colormap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/private_xvfb.h"

namespace {

using Kind = x11::SystemColormap::Kind;

// Closes the connection when its OtherClient goes out of scope, also when a failed ASSERT leaves
// the test early. unique_ptr does not call the deleter on null, so a failed XOpenDisplay never
// reaches XCloseDisplay.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using OtherClient = std::unique_ptr<Display, DisplayCloser>;

// Widens 8-bit components to X's 16 bits: 255 * 257 is 65535 and 0x80 * 257 is 0x8080. The flags
// stay zero, so a caller that stores the colour must set them first.
XColor Expected(const x11::PaletteColour& colour)
{
    XColor x{};
    x.pixel = colour.index;
    x.red = static_cast<unsigned short>(colour.red * 257);
    x.green = static_cast<unsigned short>(colour.green * 257);
    x.blue = static_cast<unsigned short>(colour.blue * 257);
    return x;
}

// XQueryColors takes the cell to look up from each entry's pixel, so those are filled in first.
// The colormap must have pixels 0 to 255, or the server answers with an error.
std::vector<XColor> AllColours(Display* display, Colormap colormap)
{
    std::vector<XColor> colours(256);
    for (unsigned long i = 0; i < 256; ++i) colours[i].pixel = i;
    XQueryColors(display, colormap, colours.data(), 256);
    return colours;
}

// The cells another client could still allocate, counted by taking and giving them back.
int FreeCellCount(Display* display)
{
    const Colormap colormap = DefaultColormap(display, DefaultScreen(display));
    std::vector<unsigned long> cells;
    unsigned long cell = 0;
    // One cell per request: a single request for many fails as a whole when too few are free,
    // which would not tell how many are left. The first refusal ends the count.
    while (cells.size() < 256 && XAllocColorCells(display, colormap, False, nullptr, 0, &cell, 1))
        cells.push_back(cell);
    if (!cells.empty()) XFreeColors(display, colormap, cells.data(), static_cast<int>(cells.size()), 0);
    // XFreeColors has no reply and may still sit in this connection's buffer. Without the sync
    // another client could find the cells taken.
    XSync(display, False);
    return static_cast<int>(cells.size());
}

bool Installed(Display* display, Colormap colormap)
{
    int count = 0;
    Colormap* installed = XListInstalledColormaps(display, DefaultRootWindow(display), &count);
    const bool found = std::find(installed, installed + count, colormap) != installed + count;
    XFree(installed);
    return found;
}

// What another client holds before the program starts; false when the server did not
// give what the case needs.
using Before = bool (*)(Display* other);

// Dark red, static colour 1, read-only: the first free cell, which is 1 here.
bool SharesDarkRedAtOne(Display* other)
{
    XColor red{};
    // Scaled as in Expected, with green and blue zero, so a read-only request for the same colour
    // from another client can share this cell.
    red.red = 0x80 * 257;
    return XAllocColor(other, DefaultColormap(other, DefaultScreen(other)), &red) && red.pixel == 1;
}

// Cell 9 read-write, holding static colour 9 for now: it is not the program's to trust.
bool OwnsCellNineInItsColour(Display* other)
{
    const Colormap colormap = DefaultColormap(other, DefaultScreen(other));
    // A client cannot ask for a particular cell, so cells are taken until 9 turns up. The others
    // stay held meanwhile, or the server could hand out the same one again; if they come in order
    // from 1, spare ends up with 1 to 8.
    std::vector<unsigned long> spare;
    unsigned long cell = 0;
    bool found = false;
    while (!found && XAllocColorCells(other, colormap, False, nullptr, 0, &cell, 1)) {
        if (cell == 9) found = true;
        else spare.push_back(cell);
    }
    if (!spare.empty()) XFreeColors(other, colormap, spare.data(), static_cast<int>(spare.size()), 0);
    if (!found) return false;
    XColor colour = Expected(x11::kStaticPaletteColours[9]);
    // XStoreColor changes only the components flagged here, and Expected leaves the flags empty.
    // The cell written is the entry's index, which has to be 9, the one cell still held.
    colour.flags = DoRed | DoGreen | DoBlue;
    XStoreColor(other, colormap, &colour);
    return true;
}

// One server setup and the outcome it should lead to. The options are extra server arguments, and
// before is null when no other client has to hold anything.
struct ColormapCase {
    const char* name;
    const char* screen;
    const char* options;
    Before before;
    Kind expected;
};

class SystemColormapOnServer : public ::testing::TestWithParam<ColormapCase> {
protected:
    // Runs after a failed ASSERT too, so the name of this case's server does not stay in the
    // environment for later tests.
    void TearDown() override { unsetenv("DISPLAY"); }
};

// The watcher is a second connection that records the default colormap, looks on while the
// program's side makes its colormap and window, and compares again once both are gone. It
// therefore checks what the server holds, not what the program believes.
TEST_P(SystemColormapOnServer, ShowsTheStaticColoursAtTheirIndicesAndGivesItsCellsBack)
{
    const ColormapCase& c = GetParam();
    testsupport::PrivateXvfb server(c.screen, false, c.options);
    ASSERT_FALSE(server.display().empty());
    // Declared after the server and so destroyed before it: the connection closes while the server
    // object still exists.
    OtherClient other(XOpenDisplay(server.display().c_str()));
    ASSERT_NE(other, nullptr);
    Display* watcher = other.get();
    const Colormap default_colormap = DefaultColormap(watcher, DefaultScreen(watcher));
    if (c.before != nullptr) {
        ASSERT_TRUE(c.before(watcher)) << "the other client could not hold what the case needs";
        XSync(watcher, False);
    }
    const std::vector<XColor> default_before = AllColours(watcher, default_colormap);
    // Only a palette visual has cells to allocate. On the TrueColor screens the count is skipped
    // both here and at the end.
    const bool palette_screen = DefaultVisual(watcher, DefaultScreen(watcher))->c_class == PseudoColor;
    const int free_before = palette_screen ? FreeCellCount(watcher) : 0;

    setenv("DISPLAY", server.display().c_str(), 1);
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    // Declared outside the block because the window outlives the colormap object, whose destructor
    // runs at the closing brace while the window still exists.
    Window window = 0;
    {
        x11::SystemColormap colormap = x11::SystemColormap::Make(connection);
        ASSERT_EQ(colormap.kind(), c.expected);
        EXPECT_EQ(colormap.WindowColormap() != None, c.expected == Kind::Private);
        if (c.expected == Kind::Default || c.expected == Kind::Private) {
            // Colormap ids are valid for every client of a server, so the watcher can read the
            // program's private colormap directly.
            const Colormap shown = c.expected == Kind::Private ? colormap.WindowColormap() : default_colormap;
            const std::vector<XColor> colours = AllColours(watcher, shown);
            std::vector<bool> is_static(256, false);
            for (const x11::PaletteColour& s : x11::kStaticPaletteColours) {
                is_static[s.index] = true;
                const XColor& got = colours[s.index];
                const XColor want = Expected(s);
                EXPECT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue)
                    << "cell " << int{s.index} << " holds " << std::hex << got.red << "," << got.green << ","
                    << got.blue;
            }
            // The other cells look as they do in the default colormap.
            for (std::size_t i = 0; i < 256; ++i) {
                // Static cells were checked above and may differ from the snapshot. For
                // Kind::Default the rest shows that no other cell was changed; for Kind::Private,
                // that the new colormap resembles the default one.
                if (is_static[i]) continue;
                EXPECT_TRUE(colours[i].red == default_before[i].red && colours[i].green == default_before[i].green &&
                            colours[i].blue == default_before[i].blue)
                    << "cell " << i;
            }
        }

        XSetWindowAttributes attributes{};
        unsigned long mask = 0;
        // With a zero mask the window takes its parent's colormap, so only a private one has to be
        // named.
        if (colormap.WindowColormap() != None) {
            attributes.colormap = colormap.WindowColormap();
            mask = CWColormap;
        }
        window = XCreateWindow(display, connection->root(), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                               CopyFromParent, mask, &attributes);
        colormap.PrepareWindow(window);
        // The server keeps no order between two connections. Without this round trip the watcher
        // could look before the requests of PrepareWindow arrive.
        XSync(display, False);
        Window* listed = nullptr;
        int count = 0;
        const bool has_list = XGetWMColormapWindows(watcher, window, &listed, &count) != 0;
        if (c.expected == Kind::Private) {
            ASSERT_TRUE(has_list) << "no WM_COLORMAP_WINDOWS";
            EXPECT_EQ(std::vector<Window>(listed, listed + count), std::vector<Window>{window});
            EXPECT_TRUE(Installed(watcher, colormap.WindowColormap()))
                << "with no window manager running, the colormap is installed by the program";
        } else {
            EXPECT_FALSE(has_list);
            EXPECT_TRUE(Installed(watcher, default_colormap));
        }
        if (listed != nullptr) XFree(listed);
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(Installed(watcher, default_colormap)) << "the default colormap is back";
    if (palette_screen) {
        // Cells the other client holds are missing from both counts, so a difference can only come
        // from cells the program took and kept.
        EXPECT_EQ(FreeCellCount(watcher), free_before) << "cells are given back";
    }
    connection.reset();
}

// Default is expected where every static colour can have its own cell in the default colormap,
// Private where one cannot, and Unneeded without a palette. In X's numbering of visual classes,
// -cc 4 is TrueColor.
INSTANTIATE_TEST_SUITE_P(
    Servers, SystemColormapOnServer,
    ::testing::Values(
        // Black and white at 0 and 1, RENDER's colour cube after them: cell 1 is white.
        ColormapCase{"PaletteWithWhiteAtOne", "320x240x8", "", nullptr, Kind::Private},
        // Black at 0, white at 255 and everything between free.
        ColormapCase{"PaletteWithWhiteAt255", "320x240x8", "-blackpixel 0 -whitepixel 255 -extension RENDER", nullptr,
                     Kind::Default},
        ColormapCase{"SharedDarkRedAtOne", "320x240x8", "-blackpixel 0 -whitepixel 255 -extension RENDER",
                     SharesDarkRedAtOne, Kind::Default},
        ColormapCase{"AnotherClientsCellNine", "320x240x8", "-blackpixel 0 -whitepixel 255 -extension RENDER",
                     OwnsCellNineInItsColour, Kind::Private},
        ColormapCase{"TrueColor8", "320x240x8", "-cc 4", nullptr, Kind::Unneeded},
        ColormapCase{"TrueColor24", "320x240x24", "", nullptr, Kind::Unneeded}),
    [](const auto& info) { return std::string(info.param.name); });

// A window manager installs colormaps with the focus; the program leaves that to it.
TEST(SystemColormap, LeavesInstallingToARunningWindowManager)
{
    testsupport::PrivateXvfb server("320x240x8");
    ASSERT_FALSE(server.display().empty());
    OtherClient manager(XOpenDisplay(server.display().c_str()));
    ASSERT_NE(manager, nullptr);
    Display* wm = manager.get();
    setenv("DISPLAY", server.display().c_str(), 1);
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    const Colormap default_colormap = DefaultColormap(wm, DefaultScreen(wm));
    // The baseline: with no sign of a manager the answer is false, so a true inside the loop comes
    // from the sign set there.
    EXPECT_FALSE(x11::WindowManagerRunning(*connection));

    const Window owner = XCreateSimpleWindow(wm, DefaultRootWindow(wm), 0, 0, 1, 1, 0, 0, 0);
    enum class Manager { SelectionOwner, RedirectsTheRoot };
    // A manager shows itself by owning the WM_S0 selection or by redirecting the root's
    // substructure. Each pass sets one sign and takes it away at its end, so the second pass
    // cannot succeed on the first one's sign.
    for (Manager kind : {Manager::SelectionOwner, Manager::RedirectsTheRoot}) {
        if (kind == Manager::SelectionOwner)
            XSetSelectionOwner(wm, XInternAtom(wm, "WM_S0", False), owner, CurrentTime);
        else XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
        // The sign is set on the manager's connection but looked for on the program's, so it must
        // have reached the server first.
        XSync(wm, False);
        EXPECT_TRUE(x11::WindowManagerRunning(*connection));
        x11::SystemColormap colormap = x11::SystemColormap::Make(connection);
        ASSERT_EQ(colormap.kind(), Kind::Private);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap.WindowColormap();
        const Window window = XCreateWindow(display, connection->root(), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWColormap, &attributes);
        colormap.PrepareWindow(window);
        XSync(display, False);
        // The private colormap exists and its window is prepared, yet the default one stays
        // installed, unlike in the cases above that run without a manager.
        EXPECT_TRUE(Installed(wm, default_colormap));
        EXPECT_FALSE(Installed(wm, colormap.WindowColormap()));
        XDestroyWindow(display, window);
        // The window manager goes again.
        if (kind == Manager::SelectionOwner) XSetSelectionOwner(wm, XInternAtom(wm, "WM_S0", False), None, CurrentTime);
        else XSelectInput(wm, DefaultRootWindow(wm), 0);
        XSync(wm, False);
    }
    connection.reset();
    unsetenv("DISPLAY");
}

}  // namespace
