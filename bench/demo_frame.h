#pragma once
// The demo's frame drawn into locked memory: the rectangle cleared row by row, then 32
// four-byte stores on an ellipse that turns with the phase.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "way.h"

namespace bench {

void DrawDemoFrame(std::uint8_t* top_left, std::size_t pitch, int width, int height, std::size_t bytes_per_pixel,
                   int phase);

// The pixels the frame of `phase` stores its dots into, in the rectangle's coordinates:
// with the last frame's, what a program would hand its library as dirty rectangles.
std::vector<Area> DemoFrameDots(int width, int height, std::size_t bytes_per_pixel, int phase);

}  // namespace bench
