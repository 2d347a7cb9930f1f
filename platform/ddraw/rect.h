#pragma once
// Rectangles of pixels. Left and top are the first column and row, right and bottom the
// ones after the last, so rectangles whose edges touch share no pixel. A rectangle whose
// right is not past its left, or bottom not past its top, holds none (inverted ones too).
// Sizes are counted in 64 bits: LONG's differences overflow at its extremes.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "scanpane/kernel/types.h"

namespace ddraw {

using namespace kernel;

inline bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The pixels both hold: an empty (maybe inverted) rectangle where they share none.
inline RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; an empty one adds nothing (b when both are).
inline RECT Union(const RECT& a, const RECT& b)
{
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// How many pixels it holds: 0 when empty. Only a rectangle wider and taller than about
// 3 * 10^9 holds more than INT64_MAX, which it is counted as.
inline std::int64_t Area(const RECT& r)
{
    if (Empty(r)) return 0;
    const std::int64_t width = std::int64_t{r.right} - r.left;
    const std::int64_t height = std::int64_t{r.bottom} - r.top;
    if (width > std::numeric_limits<std::int64_t>::max() / height) return std::numeric_limits<std::int64_t>::max();
    return width * height;
}

// Whether the two share at least one pixel.
inline bool Overlap(const RECT& a, const RECT& b) { return !Empty(Intersect(a, b)); }

// Whether every pixel of inner is one of outer's (so an empty one is in any).
inline bool Contains(const RECT& outer, const RECT& inner)
{
    return Empty(inner) || (inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                            inner.bottom <= outer.bottom);
}

// Whether it is a rectangle of a width x height surface and not empty:
// 0 <= left < right <= width and 0 <= top < bottom <= height.
inline bool WithinSurface(const RECT& r, DWORD width, DWORD height)
{
    // 64-bit, so a width beyond LONG's range compares correctly.
    return 0 <= r.left && r.left < r.right && std::int64_t{r.right} <= std::int64_t{width} && 0 <= r.top &&
           r.top < r.bottom && std::int64_t{r.bottom} <= std::int64_t{height};
}

}  // namespace ddraw
