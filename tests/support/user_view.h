#pragma once
// What the user sees of the screen, the way the test's desktop shows it: under weston its
// own screenshot (weston-screenshooter), elsewhere the root window's pixels, which a
// compositing manager on Xvfb paints. Pixels come as the screen's values: at depth 24,
// 0xRRGGBB.
#include <X11/Xlib.h>

#include <string>

#include "support/screen_pixels.h"

namespace testsupport {

// The desktop this test's fixture started, from the files beside its display file.
struct Desktop {
    bool weston = false;
    std::string wayland_socket;  // weston only
    std::string runtime_dir;     // weston only: its XDG_RUNTIME_DIR
};
Desktop TestDesktop();

// The rectangle as the user sees it; empty when it cannot be had (the reason goes to
// the test as a failure). A screenshot takes a fraction of a second.
ScreenPixels SeenScreen(Display* display, const Desktop& desktop, int x, int y, int width, int height);

}  // namespace testsupport
