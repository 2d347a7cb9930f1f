#pragma once
// The demo's frame drawn into locked memory: the rectangle cleared row by row, then 32
// four-byte stores on an ellipse that turns with the phase.
#include <cstddef>
#include <cstdint>

namespace bench {

void DrawDemoFrame(std::uint8_t* top_left, std::size_t pitch, int width, int height,
                   std::size_t bytes_per_pixel, int phase);

}  // namespace bench
