/*
 * Works out which pixels a moving ring of 32 dots lights in each phase, and names the phases a
 * screen grab could be showing. PhasesShown reduces the grab to its lit pixels and compares that
 * list with ExpectedFrame's for every phase, kept in a static table between calls. Both lists hold
 * masked nonzero values in rising index order, so vector equality is enough to decide a match.
 */
#include "support/demo_frames.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <tuple>
#include <vector>

namespace testsupport {
namespace {

// Round to the nearest integer, halves to the even neighbour.
long RoundHalfEven(double value)
{
    // Taking the floor first keeps the fraction in [0, 1) for negative values too: 2.5 gives 2,
    // 3.5 gives 4 and -0.5 gives 0.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    auto whole = static_cast<long>(floor);
    if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
    return whole;
}

}  // namespace

LitPixels ExpectedFrame(int t, int width, int height, int pixel_len, std::uint32_t bits)
{
    constexpr double pi = std::numbers::pi;
    const double ax = std::cos(t * pi / 128) * 0.9;
    const double ay = std::cos(t * pi / 64) * 0.9;
    // A pixel_len of 0, ScreenPixelLen's unknown, makes this 0: then no store is kept and the
    // divisions below are never reached.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_len);
    // Byte offsets in the rectangle with the byte stored there, in the order of the stores:
    // a later store to the same byte wins. Sorted vectors, not maps: this runs for every
    // phase at every look at the screen, and a sanitizer build makes maps slow.
    struct Store {
        std::size_t offset;
        int order;
        std::uint8_t byte;
    };
    std::vector<Store> stores;
    const std::uint8_t store[4] = {0xFF, 0xFF, 0x00, 0x00};
    int order = 0;
    for (int k = 31; k >= 0; --k) {
        // A full turn is 1024 steps, with dots 32 steps apart. For t = 0, k = 0 in 366 x 270, x is
        // 347.7 rounded to 348 and y is 135; with 4-byte pixels that lights pixel 135 * 366 + 348
        // = 49758 with 0xFFFF before masking.
        const double u = (32 * k + t) * pi / 512;
        const long x = RoundHalfEven((std::cos(u) * ax + 1) * (width / 2));
        const long y = RoundHalfEven((1 - std::sin(u) * ay) * (height / 2));
        // x needs no upper check: from width on, start is past the row's end and the loop below
        // stores nothing.
        if (x < 0 || y < 0 || y >= height) continue;
        const std::size_t start = static_cast<std::size_t>(x) * static_cast<std::size_t>(pixel_len);
        for (std::size_t b = 0; b < 4 && start + b < row_bytes; ++b)
            stores.push_back(Store{static_cast<std::size_t>(y) * row_bytes + start + b, order++, store[b]});
    }
    // std::sort is not stable, so order breaks ties and leaves the latest store last in each run
    // of equal offsets.
    std::sort(stores.begin(), stores.end(), [](const Store& a, const Store& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
    LitPixels lit;
    std::size_t index = 0;
    std::uint32_t value = 0;
    bool any = false;
    auto flush = [&] {
        if (any && (value & bits) != 0) lit.emplace_back(index, value & bits);
    };
    for (std::size_t i = 0; i < stores.size(); ++i) {
        if (i + 1 < stores.size() && stores[i + 1].offset == stores[i].offset) continue;  // overwritten
        const std::size_t offset = stores[i].offset;
        const std::size_t row = offset / row_bytes;
        const std::size_t in_row = offset % row_bytes;
        const std::size_t at = row * static_cast<std::size_t>(width) + in_row / static_cast<std::size_t>(pixel_len);
        if (!any || at != index) {
            flush();
            index = at;
            value = 0;
            any = true;
        }
        // The first byte in memory is the lowest: FF FF 00 00 at the start of a 3-byte pixel gives
        // 0x00FFFF, and the fourth byte goes to the next pixel.
        value |= std::uint32_t{stores[i].byte} << (8 * (in_row % static_cast<std::size_t>(pixel_len)));
    }
    flush();
    return lit;
}

LitPixels LitPixelsOf(const ScreenPixels& screen, std::uint32_t bits)
{
    LitPixels lit;
    for (std::size_t i = 0; i < screen.values.size(); ++i)
        if ((screen.values[i] & bits) != 0) lit.emplace_back(i, screen.values[i] & bits);
    return lit;
}

std::string Phases(const std::vector<int>& phases)
{
    std::ostringstream text;
    for (int t : phases) text << (text.tellp() > 0 ? " " : "") << t;
    return phases.empty() ? "none" : text.str();
}

std::vector<int> PhasesShown(const ScreenPixels& screen, int pixel_len, std::uint32_t bits)
{
    std::vector<int> phases;
    if (screen.empty()) return phases;
    const LitPixels lit = LitPixelsOf(screen, bits);
    if (lit.empty() || lit.size() > 32 * 4) return phases;  // no dot, or far more than 32: not a frame
    // Every phase's frame for this rectangle and format, made once.
    static std::map<std::tuple<int, int, int, std::uint32_t>, std::vector<LitPixels>> frames;
    std::vector<LitPixels>& all = frames[{screen.width, screen.height, pixel_len, bits}];
    if (all.empty())
        for (int t = 0; t < kPhaseCount; ++t)
            all.push_back(ExpectedFrame(t, screen.width, screen.height, pixel_len, bits));
    for (int t = 0; t < kPhaseCount; ++t)
        if (all[static_cast<std::size_t>(t)] == lit) phases.push_back(t);
    return phases;
}

int ScreenPixelLen(Display* display)
{
    int pixel_len = 0;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        // Depth is not storage size: depth 24 kept in 32 bits per pixel gives 4.
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == DefaultDepth(display, DefaultScreen(display)))
                pixel_len = formats[i].bits_per_pixel / 8;
        XFree(formats);
    }
    return pixel_len;
}

}  // namespace testsupport
