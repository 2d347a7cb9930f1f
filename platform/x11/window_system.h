#pragma once
// The X11 window system: each form is a real top-level window on the shared connection.
#include <memory>

#include "scanpane/vcl/window_system.h"

namespace vcl {

// Null when no X display can be opened.
std::unique_ptr<WindowSystem> OpenX11WindowSystem();

}  // namespace vcl
