#pragma once
// The screen as another client sees it: the root window's pixels, child windows
// included, read with XGetImage on the caller's own connection.
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace testsupport {

struct ScreenPixels {
    int x = 0;  // the rectangle on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;  // row by row, as the server keeps them; empty when unread

    bool empty() const { return values.empty(); }
    // Pixel (column, row) of the rectangle.
    std::uint32_t at(int column, int row) const
    {
        return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(column)];
    }
};

// Nothing read when the rectangle is empty or not wholly on the screen, or the server
// refuses.
ScreenPixels ReadScreen(Display* display, int x, int y, int width, int height);

// The bits of a pixel that are the screen's own: those of its depth. The padding bits
// (the top bit at depth 15, the top byte at 24, two bits at 30) show nothing, and a copy
// through a pixmap of the screen's depth need not keep them.
std::uint32_t ComparedBits(Display* display);

}  // namespace testsupport
