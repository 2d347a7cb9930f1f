/*
 * Translates the default screen's X visual and pixmap format into the DisplayMode the library
 * works with. The depth selects the pixmap format, which gives the bits per pixel and the row
 * padding; the visual's class and masks then settle the pixel format, and the padding goes into
 * the pitch. Fields are written as they are found, so after DDERR_UNSUPPORTED the caller's struct
 * may be partly filled.
 */
#include "x11/screen_format.h"

#include <X11/Xutil.h>

#include <cstdint>

#include "x11/connection.h"
#include "x11/image.h"

namespace ddraw {

std::size_t RowBytes(std::size_t width, std::size_t bits_per_pixel, std::size_t pad)
{
    // Rounds up to whole pad units in bits, then converts to bytes: 5 pixels of 24 bits with a pad
    // of 32 are 120 bits, rounded to 128, which is 16 bytes. The pad must not be zero.
    return (width * bits_per_pixel + pad - 1) / pad * pad / 8;
}

HRESULT DescribeScreen(const x11::Connection& connection, ScreenFormat& screen)
{
    Display* display = connection.display();
    const int number = connection.screen();
    screen.visual = DefaultVisual(display, number);
    screen.depth = DefaultDepth(display, number);

    int bits_per_pixel = 0;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == screen.depth) {
                bits_per_pixel = formats[i].bits_per_pixel;
                screen.scanline_pad = formats[i].scanline_pad;
            }
        }
        XFree(formats);
    }
    // In a fresh ScreenFormat the pad is still 0 if no format matched the depth. A pad that is no
    // multiple of 8 could end a row inside a byte.
    if (screen.scanline_pad <= 0 || screen.scanline_pad % 8 != 0) return DDERR_UNSUPPORTED;

    PixelFormat& format = screen.mode.format;
    format.bits_per_pixel = static_cast<DWORD>(bits_per_pixel);
    const Visual& visual = *screen.visual;
    if (visual.c_class == TrueColor &&
        (bits_per_pixel == 8 || bits_per_pixel == 16 || bits_per_pixel == 24 || bits_per_pixel == 32)) {
        // The shift is done in 64 bits because 32 bits per pixel would overflow a 32-bit one; 16
        // gives 0xFFFF.
        const unsigned long all = (std::uint64_t{1} << bits_per_pixel) - 1;
        if ((visual.red_mask | visual.green_mask | visual.blue_mask) & ~all)
            return DDERR_UNSUPPORTED;  // masks wider than the pixel
        format.flags = DDPF_RGB;
        format.red_mask = static_cast<DWORD>(visual.red_mask);
        format.green_mask = static_cast<DWORD>(visual.green_mask);
        format.blue_mask = static_cast<DWORD>(visual.blue_mask);
    } else if (visual.c_class == PseudoColor && screen.depth == 8 && bits_per_pixel == 8) {
        // The pixels index the screen's colormap, which the palette object stands for.
        format.flags = DDPF_PALETTEINDEXED8;
        screen.palette = true;
    } else {
        return DDERR_UNSUPPORTED;
    }

    const int width = DisplayWidth(display, number);
    const int height = DisplayHeight(display, number);
    if (width <= 0 || height <= 0) return DDERR_UNSUPPORTED;
    screen.mode.width = static_cast<DWORD>(width);
    screen.mode.height = static_cast<DWORD>(height);
    // The pitch of a full-width image, exactly as Xlib lays one out for this depth.
    x11::ImageHeader row(XCreateImage(display, screen.visual, static_cast<unsigned>(screen.depth), ZPixmap, 0, nullptr,
                                      static_cast<unsigned>(width), 1, screen.scanline_pad, 0));
    if (!row) return DDERR_UNSUPPORTED;
    // Xlib worked this out itself, as XCreateImage was passed 0 for the bytes per line.
    screen.mode.pitch = row->bytes_per_line;
    return DD_OK;
}

}  // namespace ddraw
