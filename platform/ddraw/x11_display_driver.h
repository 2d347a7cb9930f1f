#pragma once
// The display driver for the real X screen: the whole screen of the default root window.
#include "ddraw/display_driver.h"

namespace ddraw {

DisplayDriver& X11Driver();

}  // namespace ddraw
