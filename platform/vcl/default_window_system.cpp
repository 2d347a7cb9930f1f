// The one place that chooses between the display systems built in, for the class
// library: the window system a program gets when it names none, as SCANPANE_DISPLAY says.
// With auto (the default), a Wayland compositor when one answers, else the X display;
// with neither (or the one asked for out of reach), none at all (headless), and the
// display library then cannot open a display.
#include "kernel/display_setting.h"
#include "scanpane/vcl/exception.h"
#include "vcl/headless_window_system.h"
#include "vcl/wayland_window_system.h"
#include "vcl/x11_window_system.h"

namespace vcl {

std::unique_ptr<WindowSystem> OpenDefaultWindowSystem()
{
    std::string error;
    const std::optional<kernel::DisplaySystem> setting = kernel::DisplaySetting(error);
    if (!setting) throw EExternalException(error);
    if (*setting != kernel::DisplaySystem::X11)
        if (std::unique_ptr<WindowSystem> wayland = OpenWaylandWindowSystem()) return wayland;
    if (*setting != kernel::DisplaySystem::Wayland)
        if (std::unique_ptr<WindowSystem> x11 = OpenX11WindowSystem()) return x11;
    return MakeHeadlessWindowSystem();
}

}  // namespace vcl
