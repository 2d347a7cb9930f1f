#pragma once
// Whether the display library drives a Wayland compositor: built with the Wayland side,
// the Wayland driver when the program's window system holds a Wayland connection or
// SCANPANE_DISPLAY asks for Wayland; without it, never.
#include "ddraw/display_driver.h"

namespace ddraw {

// Null where the X11 driver is the one.
DisplayDriver* ChosenWaylandDriver();

}  // namespace ddraw
