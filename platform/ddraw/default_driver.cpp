// The one place that chooses between the display systems built in, for the display
// library: the driver of the display the program's window system opened.
#include "ddraw/display_driver.h"
#include "ddraw/wayland_driver_choice.h"
#include "ddraw/x11_display_driver.h"

namespace ddraw {

DisplayDriver& DefaultDriver()
{
    if (DisplayDriver* wayland = ChosenWaylandDriver()) return *wayland;
    return X11Driver();
}

}  // namespace ddraw
