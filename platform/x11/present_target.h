#pragma once
// Where a rectangle of the screen is read from and presented to. On a plain X server the
// root window is what the user sees: the rectangle is one piece of the root. Where the
// screen is made by a compositor (XWayland, a compositing manager), only the program's own
// windows show what is drawn into them: the rectangle becomes one piece for each of the
// program's viewable windows that it covers, clipped to the window.
#include <X11/Xlib.h>

#include <vector>

#include "x11/transfer.h"
#include "x11/program_windows.h"

namespace ddraw {

enum class PresentWay { Root, Windows };

class PresentTarget {
public:
    PresentTarget(Window root, const x11::ProgramWindows& windows) : root_(root), windows_(windows) {}

    // The pieces of span for the way; the list is reused from call to call.
    const std::vector<Piece>& Pieces(PresentWay way, const Span& span);

private:
    Window root_;
    const x11::ProgramWindows& windows_;
    std::vector<Piece> pieces_;
};

}  // namespace ddraw
