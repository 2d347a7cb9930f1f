/*
 * Puts plain windows on the X screen, paints the root and reads pixels back over a connection of
 * its own. The calls that change the screen end with XSync, so the server has carried them out
 * before the caller goes on. Pixel values are masked to the screen's depth before they are
 * returned or compared. Windows still recorded in windows_ are destroyed before the connection
 * closes.
 */
#include <gtest/gtest.h>

#include "support/x_client.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testsupport {

XClient::XClient() : display_(XOpenDisplay(nullptr))
{
    if (display_ == nullptr) ADD_FAILURE() << "cannot open display " << XDisplayName(nullptr);
}

XClient::~XClient()
{
    if (display_ == nullptr) return;
    for (Window window : windows_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
}

Window XClient::root() const { return DefaultRootWindow(display_); }

ScreenFacts XClient::Facts() const
{
    ScreenFacts facts;
    const int screen = DefaultScreen(display_);
    facts.width = DisplayWidth(display_, screen);
    facts.height = DisplayHeight(display_, screen);
    facts.depth = DefaultDepth(display_, screen);
    Visual* visual = DefaultVisual(display_, screen);
    facts.visual_class = visual->c_class;
    facts.red_mask = visual->red_mask;
    facts.green_mask = visual->green_mask;
    facts.blue_mask = visual->blue_mask;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display_, &count);
    int pad = 32;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == facts.depth) {
            facts.bits_per_pixel = formats[i].bits_per_pixel;
            pad = formats[i].scanline_pad;
        }
    }
    XFree(formats);
    // A null data pointer and a stride of 0 make Xlib work out bytes_per_line itself, without a
    // pixel buffer. At 16 bits per pixel and a pad of 32, a width of 1281 needs 2562 bytes and is
    // rounded up to 2564.
    XImage* image = XCreateImage(display_, visual, static_cast<unsigned>(facts.depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(facts.width), 1, pad, 0);
    facts.bytes_per_line = image->bytes_per_line;
    XDestroyImage(image);
    facts.shm = XShmQueryExtension(display_) != 0;
    return facts;
}

std::uint32_t XClient::DepthMask() const
{
    const int depth = DefaultDepth(display_, DefaultScreen(display_));
    // Depth 24 gives 0xFFFFFF. Depth 32 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    return depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << depth) - 1;
}

Window XClient::ShowWindow(int x, int y, int width, int height, unsigned long background)
{
    XSetWindowAttributes attributes{};
    // With override_redirect a window manager does not intercept the mapping, so the window keeps
    // exactly the rectangle asked for.
    attributes.override_redirect = True;
    attributes.background_pixel = background;
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display_, root(), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    windows_.push_back(window);
    XMapWindow(display_, window);
    // The server paints the background before it sends the first Expose.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent event;
    // The check does not block, so the XSync in the loop makes the round trip that brings new
    // events in. After ten seconds the test is marked failed, but the window is still returned.
    while (!XCheckTypedWindowEvent(display_, window, Expose, &event)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "window never exposed";
            break;
        }
        XSync(display_, False);
    }
    XSync(display_, False);
    return window;
}

void XClient::DestroyWindow(Window window)
{
    XDestroyWindow(display_, window);
    // Forgetting the window keeps the destructor from destroying it a second time, which would
    // raise BadWindow.
    std::erase(windows_, window);
    XSync(display_, False);
}

Pixels XClient::Read(int x, int y, int width, int height) const
{
    Pixels pixels{x, y, width, height, {}};
    XImage* image = XGetImage(display_, root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "cannot read the screen at " << x << "," << y << " " << width << "x" << height;
        return pixels;
    }
    const std::uint32_t mask = DepthMask();
    pixels.values.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows go in top to bottom, the order Pixels::at relies on: after Read(10, 20, 4, 2), at(12,
    // 21) is values[1 * 4 + 2].
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.values.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & mask);
    XDestroyImage(image);
    return pixels;
}

void XClient::FillRoot(int x, int y, int width, int height, unsigned long pixel)
{
    // A default GC clips drawing by child windows, so the fill leaves the windows on top of the
    // root untouched.
    GC gc = XCreateGC(display_, root(), 0, nullptr);
    XSetForeground(display_, gc, pixel);
    XFillRectangle(display_, root(), gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_, gc);
    XSync(display_, False);
}

bool XClient::WaitForPixel(int x, int y, std::uint32_t value, std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        XImage* image = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
        const std::uint32_t got =
            image != nullptr ? static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & DepthMask() : 0;
        if (image != nullptr) XDestroyImage(image);
        // The wanted value is masked too: at depth 24, 0xFF102030 matches a pixel of 0x102030.
        if (got == (value & DepthMask())) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace testsupport
