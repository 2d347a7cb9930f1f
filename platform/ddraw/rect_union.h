#pragma once
// Rectangles a caller names, as parts a present takes: clipped to a bound, the empty
// ones left out, and cut where they overlap so that no two share a pixel while together
// they cover exactly the pixels named, none more.
#include <cstddef>
#include <vector>

#include "scanpane/kernel/types.h"

namespace ddraw {

using namespace kernel;

// The pixels of rects[0, count) inside `bound`, as non-overlapping rectangles, joined
// where two make one rectangle together.
std::vector<RECT> DisjointParts(const RECT* rects, std::size_t count, const RECT& bound);

}  // namespace ddraw
