/*
 * Paints over part of the screen through an X connection of its own, so the server sees the
 * drawing as another program's.
 */
#include "damaging_client.h"

namespace bench {

std::unique_ptr<DamagingClient> DamagingClient::Open(std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "the other client cannot open the display";
        return nullptr;
    }
    return std::unique_ptr<DamagingClient>(new DamagingClient(display));
}

DamagingClient::DamagingClient(Display* display) : display_(display)
{
    XGCValues values{};
    // Without this a fill on the root window would be clipped by the windows on top of it.
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, DefaultRootWindow(display_), GCSubwindowMode | GCGraphicsExposures, &values);
}

DamagingClient::~DamagingClient()
{
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
}

void DamagingClient::Draw(const Area& area)
{
    // Successive values differ even in their low 24 bits, so a repeated fill changes the pixels.
    colour_ = colour_ * 1103515245u + 12345u;
    XSetForeground(display_, gc_, colour_);
    XFillRectangle(display_, DefaultRootWindow(display_), gc_, area.x, area.y, static_cast<unsigned>(area.width),
                   static_cast<unsigned>(area.height));
    // Returns once the server has processed the fill, so a step timed next starts after it.
    XSync(display_, False);
}

}  // namespace bench
