/*
 * Copies a rectangle of the root window into a vector of pixel values, and gives the mask for
 * comparing such values.
 */
#include "support/screen_pixels.h"

#include <X11/Xutil.h>

namespace testsupport {

ScreenPixels ReadScreen(Display* display, int x, int y, int width, int height)
{
    // The rectangle is recorded even when nothing is read; empty values mark that case.
    ScreenPixels pixels{x, y, width, height, {}};
    const int screen = DefaultScreen(display);
    // Off the screen XGetImage fails with BadMatch: never ask.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > DisplayWidth(display, screen) ||
        y + height > DisplayHeight(display, screen))
        return pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.values.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows run outermost because at() finds a pixel at row * width + column.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.values.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)));
    XDestroyImage(image);
    return pixels;
}

std::uint32_t ComparedBits(Display* display)
{
    const int depth = DefaultDepth(display, DefaultScreen(display));
    // Shifting a 32-bit one by 32 is undefined, so depth 32 gets its mask directly. Depth 24 gives
    // 0x00FFFFFF.
    return depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << depth) - 1u;
}

}  // namespace testsupport
