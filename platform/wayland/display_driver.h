#pragma once
// The display driver for a Wayland compositor: the first output is the screen, and its
// memory is the very memory the compositor reads the program's windows from.
#include <memory>

#include "ddraw/display_driver.h"

namespace ddraw {

DisplayDriver& WaylandDriver();

// How many screen-shaped memories a device keeps at most, so that a lock always finds one
// the compositor has let go of: one it shows, one committed and waiting, one to write.
// One is made with the primary surface, a second at its first lock, the third only once
// a lock finds the compositor holding both.
constexpr int kWaylandMemories = 3;

// A driver with at most `memories` screen-shaped memories (fewer, for tests of a
// compositor that holds them all). The pixel format is the one SCANPANE_WAYLAND_FORMAT names
// (xrgb8888, the default, rgb565 or xrgb2101010), where the compositor offers it; any
// other makes DirectDrawCreate fail with a line on standard error.
std::unique_ptr<DisplayDriver> MakeWaylandDriver(int memories = kWaylandMemories);

// Milliseconds a lock waits for the compositor to let go of a memory before it reports
// the surface busy.
constexpr int kWaylandBusyWaitMs = 200;

}  // namespace ddraw
