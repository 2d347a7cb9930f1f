#pragma once
// The program's own top-level windows, as the window system that made them knows them:
// where each one's client area lies on the root and whether the user can see it. The
// display driver reads this to present into those windows where the root window is not
// what the user sees (XWayland, a compositing manager), without asking the server.
#include <X11/Xlib.h>

#include <cstdint>

#include "vcl/program_window_list.h"

namespace x11 {

// An entry exists from the window's creation to its destruction. x and y are the form's
// ClientOrigin, so a lock and a present agree on where the client area is; while the
// window is not viewable they may be a guess (the place asked for) and say nothing.
struct ProgramWindow {
    Window id = 0;
    int x = 0;  // the client area's top-left pixel, in root coordinates
    int y = 0;
    unsigned width = 0;  // the client area's size as the server has it
    unsigned height = 0;
    // Mapped, not iconic (WM_STATE), and placed: since the last map it came into view
    // or its window manager said where it is.
    bool viewable = false;
    // Counts the window's maps, unmaps and resizes. Each may lose what the window held (a
    // compositor drops the window's pixmap with it), and a window without a background
    // reports no damage for that; so a reader compares the count, not the final values,
    // which may be as they were after a window was hidden and shown again between looks.
    std::uint64_t changes = 0;
    bool operator==(const ProgramWindow&) const = default;
};

using ProgramWindows = vcl::ProgramWindowList<ProgramWindow, &ProgramWindow::id>;

}  // namespace x11
