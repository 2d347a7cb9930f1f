#pragma once
// The Wayland display system: forms as xdg toplevels on the compositor, and its driver.
#include "display_systems.h"

namespace wayland {

platform::DisplaySystem& System();

}  // namespace wayland
