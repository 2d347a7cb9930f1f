// The one place that chooses between the display systems built in, for the display
// library: the driver of the display the program's window system opened.
#include "ddraw/display_driver.h"
#include "ddraw/x11_display_driver.h"

#if SCANPANE_HAVE_WAYLAND
#include <string>

#include "ddraw/wayland_display_driver.h"
#include "kernel/display_setting.h"
#include "wayland/connection.h"
#endif

namespace ddraw {

DisplayDriver& DefaultDriver()
{
#if SCANPANE_HAVE_WAYLAND
    // A Wayland window system holds its connection open; a forced Wayland that cannot be
    // reached has none, and the Wayland driver then fails to open as it should.
    std::string error;
    if (wayland::Connection::Opened() || kernel::DisplaySetting(error) == kernel::DisplaySystem::Wayland)
        return WaylandDriver();
#endif
    return X11Driver();
}

}  // namespace ddraw
