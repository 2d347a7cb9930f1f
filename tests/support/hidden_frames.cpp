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
    if (lit.empty() || lit.size() > 32 * 4) return phases;   // no frame, or far more than 32 dots
    for (int t = 0; t < kPhaseCount; ++t) {
        LitPixels expected;
        for (const auto& pixel : ExpectedFrame(t, grab.width, grab.height, pixel_len, bits))
            if (visible(pixel.first)) expected.push_back(pixel);
        if (expected == lit) phases.push_back(t);
    }
    return phases;
}

}  // namespace testsupport
