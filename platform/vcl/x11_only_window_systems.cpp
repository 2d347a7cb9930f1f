// Built in place of wayland_window_system.cpp when the Wayland side is not: no
// compositor can be reached.
#include "vcl/wayland_window_system.h"

namespace vcl {

std::unique_ptr<WindowSystem> OpenWaylandWindowSystem() { return nullptr; }

}  // namespace vcl
