#pragma once
// The Wayland window system: each form is an xdg toplevel on the shared connection,
// decorated by the compositor where it offers that and by libdecor otherwise.
#include <memory>

#include "scanpane/vcl/window_system.h"

namespace vcl {

// Null when no Wayland compositor answers.
std::unique_ptr<WindowSystem> OpenWaylandWindowSystem();

}  // namespace vcl
