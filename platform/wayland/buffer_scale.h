#pragma once
// A form's scale and the arithmetic from its logical size (the compositor's) to its buffer
// pixels (the program's). A scale is in 120ths, as wp_fractional_scale_v1 gives it: 120 is
// 1, 180 is 1.5, 240 is 2. Every result is kept inside what int arithmetic and the buffers
// take, whatever the compositor sent.
#include <algorithm>
#include <cstdint>

namespace wayland {

constexpr int kScaleUnit = 120;
// More than any output uses; a side of 32767 at it still fits an int many times over.
constexpr int kMostScale = 16;

// An integer scale a compositor sent (wl_output.scale, preferred_buffer_scale), kept to
// 1..kMostScale.
constexpr int IntegerScale(std::int64_t factor)
{
    return static_cast<int>(std::clamp<std::int64_t>(factor, 1, kMostScale));
}

// A fractional scale a compositor sent, in 120ths, kept to 1..kMostScale whole ones.
constexpr int FractionalScale(std::int64_t numerator)
{
    return static_cast<int>(std::clamp<std::int64_t>(numerator, 1, std::int64_t{kMostScale} * kScaleUnit));
}

// A length in logical pixels at scale, rounded half away from zero as the fractional scale
// protocol asks (a 366 x 270 form is 549 x 405 at 1.5), and kept to -limit..limit.
constexpr int ScaledLength(std::int64_t logical, int scale, int limit)
{
    const std::int64_t product = logical * std::clamp(scale, 1, kMostScale * kScaleUnit);
    const std::int64_t half = kScaleUnit / 2;
    const std::int64_t rounded = product >= 0 ? (product + half) / kScaleUnit : -((-product + half) / kScaleUnit);
    return static_cast<int>(std::clamp<std::int64_t>(rounded, -limit, limit));
}

// A side of a buffer: a logical side at scale, 1..limit pixels.
constexpr int BufferSide(std::int64_t logical, int scale, int limit)
{
    return std::max(1, ScaledLength(std::max<std::int64_t>(logical, 1), scale, std::max(1, limit)));
}

// The largest logical side whose buffer side at scale is no more than pixels (at least 1):
// what a compositor's size is cut to, and what a buffer side the program asks for means.
constexpr int LogicalSide(std::int64_t pixels, int scale)
{
    const std::int64_t most =
        std::clamp<std::int64_t>(pixels, 0, INT32_MAX) * kScaleUnit / std::clamp(scale, 1, kMostScale * kScaleUnit);
    return static_cast<int>(std::clamp<std::int64_t>(most, 1, INT32_MAX));
}

}  // namespace wayland
