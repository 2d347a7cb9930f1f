#pragma once
// The frames ScanpaneDemo draws, computed independently of it, and how to tell them on
// a grab of the screen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_pixels.h"

namespace testsupport {

constexpr int kPhaseCount = 1024;

// Where ScanpaneDemo's stored layout puts its form's client area, on a screen where no
// window manager moves it.
constexpr int kClientLeft = 247;
constexpr int kClientTop = 119;
constexpr int kClientWidth = 366;
constexpr int kClientHeight = 270;

// The lit pixels of a frame: (pixel index in the rectangle, pixel value), in index
// order. Every other pixel of a frame is 0.
using LitPixels = std::vector<std::pair<std::size_t, std::uint32_t>>;

// The frame of phase t in a width x height rectangle of pixel_len-byte pixels: 32
// four-byte stores of FF FF 00 00 on the ellipse, dot 31 first, so that where dots
// meet the lower-numbered one's bytes are what is left; each store clipped to the
// rectangle's rows. Values are masked to bits.
LitPixels ExpectedFrame(int t, int width, int height, int pixel_len, std::uint32_t bits);

LitPixels LitPixelsOf(const ScreenPixels& screen, std::uint32_t bits);

// The phases whose frame the grab shows; none when it shows no frame.
std::vector<int> PhasesShown(const ScreenPixels& screen, int pixel_len, std::uint32_t bits);

// "3 4" or "none", for messages.
std::string Phases(const std::vector<int>& phases);

// The bytes per pixel of the screen's default depth; 0 when unknown.
int ScreenPixelLen(Display* display);

}  // namespace testsupport
