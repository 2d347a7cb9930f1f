#pragma once
// The display driver for the real X screen: the whole screen of the default root window.
#include <memory>
#include <optional>

#include "ddraw/display_driver.h"
#include "x11/ways.h"

namespace ddraw {

DisplayDriver& X11Driver();

// A driver that goes no faster than `fastest` (for measuring and testing the slower ways)
// and presents as `present` says, or as SCANPANE_PRESENT says when it is not given.
std::unique_ptr<DisplayDriver> MakeX11Driver(X11Transfer fastest, std::optional<X11Present> present = std::nullopt);

// The way a device of the X11 driver presents now (Root or Window); nothing for a device
// of another driver.
std::optional<X11Present> CurrentPresentWay(DisplayDevice& device);

}  // namespace ddraw
