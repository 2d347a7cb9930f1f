#pragma once
// An image a test drew and expects on the screen, found in a screenshot wherever it lies
// (a Wayland client cannot learn where its window is).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/screen_pixels.h"

namespace testsupport {

// What a window should show, 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Whether the image lies somewhere in the screenshot, pixel for pixel (the pad byte
// aside). Its first row should be noise, so that it is found in one place at most.
bool Shows(const ScreenPixels& shot, const Image& image);

}  // namespace testsupport
