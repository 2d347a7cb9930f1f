#pragma once
// The Wayland compositor a test runs against, started by a CTest fixture (wayland.sh),
// and what the user sees on it.
#include <string>

#include "support/screen_pixels.h"

namespace testsupport {

struct WaylandDesktop {
    std::string socket;       // WAYLAND_DISPLAY
    std::string runtime;      // XDG_RUNTIME_DIR
    std::string compositor;   // "weston" or "sway"
    std::string swaysock;     // sway's IPC socket
    bool sway() const { return compositor == "sway"; }
};

// Reads the fixture's files (SCANPANE_WAYLAND_FILE names their common prefix), points
// this process's WAYLAND_DISPLAY and XDG_RUNTIME_DIR at the compositor and removes
// DISPLAY, so that children find it alone. Fails the calling test when there is none.
WaylandDesktop UseWaylandDesktop();

// The whole output as the compositor shows it, as 0xRRGGBB: weston's own screenshot
// through its screenshooter (taken raw: the PNG that weston-screenshooter writes keeps the
// unused byte of an XRGB window as alpha and loses the colour where it is 0), sway's
// through grim. Empty when it cannot be had (the reason goes to the test as a failure).
ScreenPixels WaylandScreenshot(const WaylandDesktop& desktop);

// One of sway's outputs ("HEADLESS-2") in its own pixels, through grim, as 0xRRGGBB.
ScreenPixels SwayOutputScreenshot(const std::string& output);

// swaymsg with the desktop's IPC socket: its output; fails the test when it fails.
std::string SwayMsg(const WaylandDesktop& desktop, const std::string& command);

}  // namespace testsupport
