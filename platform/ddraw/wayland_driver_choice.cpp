#include "ddraw/wayland_driver_choice.h"

#include <string>

#include "ddraw/wayland_display_driver.h"
#include "kernel/display_setting.h"
#include "wayland/connection.h"

namespace ddraw {

DisplayDriver* ChosenWaylandDriver()
{
    // A Wayland window system holds its connection open; a forced Wayland that cannot be
    // reached has none, and the Wayland driver then fails to open as it should.
    std::string error;
    if (wayland::Connection::Opened() || kernel::DisplaySetting(error) == kernel::DisplaySystem::Wayland)
        return &WaylandDriver();
    return nullptr;
}

}  // namespace ddraw
