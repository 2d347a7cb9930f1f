#pragma once
// The X11 display system: forms as top-level windows on the X display, and its driver.
#include "display_systems.h"

namespace x11 {

platform::DisplaySystem& System();

}  // namespace x11
