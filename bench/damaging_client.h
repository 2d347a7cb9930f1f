#pragma once
// Another client on the same server that draws into a rectangle of the screen over every
// window, as a second program would, and waits until the server has done it.
#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "way.h"

namespace bench {

class DamagingClient {
public:
    static std::unique_ptr<DamagingClient> Open(std::string& error);
    ~DamagingClient();
    DamagingClient(const DamagingClient&) = delete;
    DamagingClient& operator=(const DamagingClient&) = delete;

    // Fills the whole rectangle, in a colour that changes with each call.
    void Draw(const Area& area);

private:
    explicit DamagingClient(Display* display);

    Display* display_;
    GC gc_;
    unsigned long colour_ = 0;
};

}  // namespace bench
