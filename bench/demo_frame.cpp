/*
 * Draws a test frame into memory the caller has locked and tells which pixels its dots cover. Both
 * jobs walk the same dot positions, which depend only on the size and the phase, so the areas of
 * an earlier frame can be computed again without storing it.
 */
#include "demo_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace bench {

namespace {

struct Dot {
    int x;
    int y;
};

// Width and height must be at least 1, or the clamps get an empty range. The 32 dots are pi/16
// apart, one full turn. At phase 0 in 366 x 270, k = 0 gives (347, 135) and k = 8 gives (183, 13).
template <typename Visit>
void ForEachDot(int width, int height, int phase, Visit visit)
{
    const double t = phase;
    const double ax = std::cos(t * std::numbers::pi / 128) * 0.9;
    const double ay = std::cos(t * std::numbers::pi / 64) * 0.9;
    for (int k = 31; k >= 0; --k) {
        const double u = (32.0 * k + t) * std::numbers::pi / 512;
        const int x = std::clamp(static_cast<int>((std::cos(u) * ax + 1) * (width / 2)), 0, width - 1);
        const int y = std::clamp(static_cast<int>((1 - std::sin(u) * ay) * (height / 2)), 0, height - 1);
        visit(Dot{x, y});
    }
}

constexpr std::uint8_t kDot[4] = {0xFF, 0xFF, 0x00, 0x00};

}  // namespace

void DrawDemoFrame(std::uint8_t* top_left, std::size_t pitch, int width, int height, std::size_t bytes_per_pixel,
                   int phase)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel;
    std::uint8_t* row = top_left;
    for (int y = 0; y < height; ++y, row += pitch) std::memset(row, 0, row_bytes);
    ForEachDot(width, height, phase, [&](Dot d) {
        const std::size_t at = static_cast<std::size_t>(d.x) * bytes_per_pixel;
        // A dot near the right edge is cut at the row's end: at 2 bytes per pixel and width 366, x
        // = 365 leaves 732 - 730 = 2 bytes.
        std::memcpy(top_left + static_cast<std::size_t>(d.y) * pitch + at, kDot, std::min(sizeof kDot, row_bytes - at));
    });
}

std::vector<Area> DemoFrameDots(int width, int height, std::size_t bytes_per_pixel, int phase)
{
    std::vector<Area> dots;
    // Rounded up to whole pixels: 4 bytes touch 1 pixel at 4 bytes each, but 2 pixels at 3 or 2
    // bytes each.
    const int dot_pixels = static_cast<int>((sizeof kDot + bytes_per_pixel - 1) / bytes_per_pixel);
    ForEachDot(width, height, phase, [&](Dot d) {
        dots.push_back(Area{d.x, d.y, std::min(dot_pixels, width - d.x), 1});
    });
    return dots;
}

}  // namespace bench
