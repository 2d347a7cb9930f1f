/*
 * Recognises frames when another window covers part of them, and finds the client area inside a
 * larger grab. PhasesShownBeside drops the hidden pixels from the grab and from each expected
 * frame alike, so whatever the other window draws there cannot affect the match.
 */
#include "support/hidden_frames.h"

#include "support/demo_frames.h"

namespace testsupport {

std::vector<int> PhasesShownBeside(const ScreenPixels& grab, const Area& hidden, int pixel_len, std::uint32_t bits)
{
    auto visible = [&](std::size_t index) {
        const int x = static_cast<int>(index % static_cast<std::size_t>(grab.width));
        const int y = static_cast<int>(index / static_cast<std::size_t>(grab.width));
        return !hidden.contains(x, y);
    };
    std::vector<int> phases;
    if (grab.empty()) return phases;
    LitPixels lit;
    for (const auto& pixel : LitPixelsOf(grab, bits))
        if (visible(pixel.first)) lit.push_back(pixel);
    if (lit.empty() || lit.size() > 32 * 4) return phases;  // no frame, or far more than 32 dots
    // Frames that differ only under the hidden area all match, so the scan does not stop at the
    // first.
    for (int t = 0; t < kPhaseCount; ++t) {
        LitPixels expected;
        for (const auto& pixel : ExpectedFrame(t, grab.width, grab.height, pixel_len, bits))
            if (visible(pixel.first)) expected.push_back(pixel);
        if (expected == lit) phases.push_back(t);
    }
    return phases;
}

std::optional<Area> BlackRectangle(const ScreenPixels& seen, int width, int height)
{
    if (seen.empty() || width <= 0 || height <= 0) return std::nullopt;
    auto black = [&](int x, int y) { return (seen.at(x, y) & 0xFFFFFFu) == 0; };
    for (int y = 0; y + height <= seen.height; ++y) {
        for (int x = 0; x + width <= seen.width; ++x) {
            // A top left corner has no black pixel to its left or above it; at the grab's edge a
            // missing neighbour counts as not black.
            if (!black(x, y) || (x > 0 && black(x - 1, y)) || (y > 0 && black(x, y - 1))) continue;
            if (!black(x + width - 1, y + height - 1) || (x + width < seen.width && black(x + width, y)) ||
                (y + height < seen.height && black(x, y + height)))
                continue;
            bool border = true;
            // Only the border is walked, since dots may light the inside.
            for (int i = 0; i < width && border; ++i) border = black(x + i, y) && black(x + i, y + height - 1);
            for (int j = 0; j < height && border; ++j) border = black(x, y + j) && black(x + width - 1, y + j);
            if (border) return Area{x, y, width, height};
        }
    }
    return std::nullopt;
}

}  // namespace testsupport
