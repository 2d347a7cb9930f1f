#pragma once
// Telling ScanpaneDemo's frames on a grab where part of the client area is hidden by
// another window.
#include <cstdint>
#include <optional>
#include <vector>

#include "support/screen_pixels.h"

namespace testsupport {

// A rectangle in the grab's own coordinates.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    bool operator==(const Area&) const = default;
};

// The phases whose frame the grab shows outside `hidden`; none when it shows no frame
// there. An empty `hidden` asks for the whole frame.
std::vector<int> PhasesShownBeside(const ScreenPixels& grab, const Area& hidden, int pixel_len, std::uint32_t bits);

// The first width x height rectangle of the grab whose border is black and whose
// neighbours beyond its corners are not: where a compositor shows the demo's client area
// (no dot reaches its border) inside the window's frame. Nothing when there is none.
std::optional<Area> BlackRectangle(const ScreenPixels& seen, int width, int height);

}  // namespace testsupport
