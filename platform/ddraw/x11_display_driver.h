#pragma once
// The display driver for the real X screen: the whole screen of the default root window.
#include <memory>

#include "ddraw/display_driver.h"

namespace ddraw {

DisplayDriver& X11Driver();

// The ways pixels can travel between the screen and the surface memory, fastest first:
// a pixmap over shared memory, shared images, plain requests through the socket. The
// driver takes the fastest the server offers.
enum class X11Transfer { SharedPixmap, SharedImage, Plain };

// A driver that goes no faster than `fastest` (for measuring and testing the slower ways).
std::unique_ptr<DisplayDriver> MakeX11Driver(X11Transfer fastest);

}  // namespace ddraw
