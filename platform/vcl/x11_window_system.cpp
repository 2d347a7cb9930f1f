// Placeholder until the X11 window system lands.
#include "vcl/x11_window_system.h"

namespace vcl {

std::unique_ptr<WindowSystem> OpenX11WindowSystem() { return nullptr; }

}  // namespace vcl
