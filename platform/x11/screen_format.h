#pragma once
// The default screen of an X display as the display library sees it: its visual, depth,
// row padding and the DisplayMode the primary surface publishes.
#include <X11/Xlib.h>

#include <cstddef>

#include "ddraw/display_driver.h"

namespace x11 {
class Connection;
}

namespace ddraw {

struct ScreenFormat {
    Visual* visual = nullptr;
    int depth = 0;
    int scanline_pad = 0;  // bits each row is padded to
    DisplayMode mode;
    bool palette = false;
};

// DD_OK with the screen described; DDERR_UNSUPPORTED for a format the library does not serve.
HRESULT DescribeScreen(const x11::Connection& connection, ScreenFormat& screen);

// Bytes of one row of `width` pixels as the server packs it in an image.
std::size_t RowBytes(std::size_t width, std::size_t bits_per_pixel, std::size_t pad);

}  // namespace ddraw
