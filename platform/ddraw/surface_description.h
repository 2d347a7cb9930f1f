#pragma once
// The primary surface's description record, filled from the device's display mode.
#include "ddraw/display_driver.h"

namespace ddraw {

// Whether a driver's mode can stand behind a surface: 8, 16, 24 or 32 bits a pixel, a
// size that fits LONG, a pitch that holds a row, and memory the address space can hold.
bool UsableMode(const DisplayMode& mode);

// Fills every field of desc but dwSize: caps, size, pitch and pixel format, with
// lpSurface null and DDSD_LPSURFACE clear (a lock sets both).
void DescribeSurface(const DisplayMode& mode, DDSURFACEDESC& desc);

}  // namespace ddraw
