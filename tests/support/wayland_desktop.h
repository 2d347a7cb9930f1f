#pragma once
// The Wayland compositor a test runs against, started by a CTest fixture (wayland.sh),
// and what the user sees on it.
#include <sys/types.h>

#include <optional>
#include <string>

#include "support/hidden_frames.h"
#include "support/screen_pixels.h"

namespace testsupport {

struct WaylandDesktop {
    std::string socket;      // WAYLAND_DISPLAY
    std::string runtime;     // XDG_RUNTIME_DIR
    std::string compositor;  // "weston", "sway", "gnome" or "kwin"
    std::string swaysock;    // sway's IPC socket
    std::string bus;         // GNOME's and KWin's session bus
    double scale = 1;        // GNOME's and KWin's output scale
    bool sway() const { return compositor == "sway"; }
    bool gnome() const { return compositor == "gnome"; }
    bool kwin() const { return compositor == "kwin"; }
    // Whether the compositor says where a program's windows are (sway, GNOME, KWin).
    bool tells_places() const { return sway() || gnome() || kwin(); }
};

// Reads the fixture's files (SCANPANE_WAYLAND_FILE names their common prefix), points
// this process's WAYLAND_DISPLAY and XDG_RUNTIME_DIR at the compositor and removes
// DISPLAY, so that children find it alone. Fails the calling test when there is none.
WaylandDesktop UseWaylandDesktop();

// The whole output as the compositor shows it, as 0xRRGGBB: weston's own screenshot
// through its screenshooter (taken raw: the PNG that weston-screenshooter writes keeps the
// unused byte of an XRGB window as alpha and loses the colour where it is 0), sway's
// through grim, GNOME's and KWin's through their D-Bus screenshot interfaces (in the
// output's own pixels at any scale). Empty when it cannot be had (the reason goes to the
// test as a failure).
ScreenPixels WaylandScreenshot(const WaylandDesktop& desktop);

// One of sway's outputs ("HEADLESS-2") in its own pixels, through grim, as 0xRRGGBB.
ScreenPixels SwayOutputScreenshot(const std::string& output);

// GNOME Shell and KWin: the client area of the toplevel of process pid whose title is
// title (of any process where pid is 0), in the output's pixels, as the compositor
// places it; nothing while it has none (or it is minimised).
std::optional<Area> DesktopClientArea(const WaylandDesktop& desktop, pid_t pid, const std::string& title);

// GNOME Shell and KWin: that window minimised or shown again, or closed as its close
// button closes it; and whether the compositor has it minimised. A failure fails the test.
void DesktopMinimize(const WaylandDesktop& desktop, pid_t pid, const std::string& title, bool minimized);
// The window's frame resized to width x height logical pixels, its corner kept.
void DesktopResize(const WaylandDesktop& desktop, pid_t pid, const std::string& title, int width, int height);
void DesktopClose(const WaylandDesktop& desktop, pid_t pid, const std::string& title);
bool DesktopMinimized(const WaylandDesktop& desktop, pid_t pid, const std::string& title);

// A number after `key` at or after `from` in sway's JSON ("x": 12); -1 where there is none.
int SwayNumber(const std::string& json, std::size_t from, const std::string& key);

// swaymsg with the desktop's IPC socket: its output; fails the test when it fails.
std::string SwayMsg(const WaylandDesktop& desktop, const std::string& command);

}  // namespace testsupport
