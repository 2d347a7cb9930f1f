// Built in place of wayland_driver_choice.cpp when the Wayland side is not.
#include "ddraw/wayland_driver_choice.h"

namespace ddraw {

DisplayDriver* ChosenWaylandDriver() { return nullptr; }

}  // namespace ddraw
