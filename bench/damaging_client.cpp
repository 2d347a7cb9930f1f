#include "damaging_client.h"

namespace bench {

std::unique_ptr<DamagingClient> DamagingClient::Open(const Area& area, std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "the other client cannot open the display";
        return nullptr;
    }
    return std::unique_ptr<DamagingClient>(new DamagingClient(display, area));
}

DamagingClient::DamagingClient(Display* display, const Area& area) : display_(display), area_(area)
{
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, DefaultRootWindow(display_), GCSubwindowMode | GCGraphicsExposures,
                    &values);
}

DamagingClient::~DamagingClient()
{
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
}

void DamagingClient::Draw()
{
    colour_ = colour_ * 1103515245u + 12345u;
    XSetForeground(display_, gc_, colour_);
    XFillRectangle(display_, DefaultRootWindow(display_), gc_, area_.x, area_.y,
                   static_cast<unsigned>(area_.width), static_cast<unsigned>(area_.height));
    XSync(display_, False);
}

}  // namespace bench
