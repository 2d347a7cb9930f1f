#include "demo_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace bench {

void DrawDemoFrame(std::uint8_t* top_left, std::size_t pitch, int width, int height,
                   std::size_t bytes_per_pixel, int phase)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel;
    std::uint8_t* row = top_left;
    for (int y = 0; y < height; ++y, row += pitch) std::memset(row, 0, row_bytes);

    constexpr std::uint8_t dot[4] = {0xFF, 0xFF, 0x00, 0x00};
    const double t = phase;
    const double ax = std::cos(t * std::numbers::pi / 128) * 0.9;
    const double ay = std::cos(t * std::numbers::pi / 64) * 0.9;
    for (int k = 31; k >= 0; --k) {
        const double u = (32.0 * k + t) * std::numbers::pi / 512;
        const int x = std::clamp(static_cast<int>((std::cos(u) * ax + 1) * (width / 2)), 0, width - 1);
        const int y = std::clamp(static_cast<int>((1 - std::sin(u) * ay) * (height / 2)), 0, height - 1);
        const std::size_t at = static_cast<std::size_t>(x) * bytes_per_pixel;
        std::memcpy(top_left + static_cast<std::size_t>(y) * pitch + at, dot,
                    std::min(sizeof dot, row_bytes - at));
    }
}

}  // namespace bench
