#pragma once
// The display driver for the real X screen: the whole screen of the default root window.
#include <memory>
#include <optional>

#include "ddraw/display_driver.h"

namespace ddraw {

DisplayDriver& X11Driver();

// The ways pixels can travel between the screen and the surface memory, fastest first:
// a pixmap over shared memory, shared images, plain requests through the socket. The
// driver takes the fastest the server offers.
enum class X11Transfer { SharedPixmap, SharedImage, Plain };

// Where the surface is read from and presented to. Root: the root window, over every
// window, as on a plain X server. Window: the program's own viewable windows that a
// rectangle covers, clipped to each, where a compositor makes what the user sees
// (XWayland, a compositing manager); the rest of the rectangle keeps what the memory
// held. Auto: Window under XWayland and while a compositing manager runs, else Root.
// The environment variable SCANPANE_PRESENT=root|window|auto chooses for X11Driver();
// a value that names none makes DirectDrawCreate fail with a line on standard error.
enum class X11Present { Root, Window, Auto };

// A driver that goes no faster than `fastest` (for measuring and testing the slower ways)
// and presents as `present` says, or as SCANPANE_PRESENT says when it is not given.
std::unique_ptr<DisplayDriver> MakeX11Driver(X11Transfer fastest,
                                             std::optional<X11Present> present = std::nullopt);

// The way a device of the X11 driver presents now (Root or Window); nothing for a device
// of another driver.
std::optional<X11Present> CurrentPresentWay(DisplayDevice& device);

}  // namespace ddraw
