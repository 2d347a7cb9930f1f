// The window system a program gets when it names none: the X display if one can be
// opened, otherwise none at all (headless).
#include "vcl/headless_window_system.h"
#include "vcl/x11_window_system.h"

namespace vcl {

std::unique_ptr<WindowSystem> OpenDefaultWindowSystem()
{
    if (std::unique_ptr<WindowSystem> x11 = OpenX11WindowSystem()) return x11;
    return MakeHeadlessWindowSystem();
}

}  // namespace vcl
