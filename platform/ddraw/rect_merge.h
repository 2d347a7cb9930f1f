#pragma once
// Merging a list of rectangles into fewer, for presents and damage: each rectangle costs
// a request or a damage region of its own, each pixel its copy or repaint.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ddraw/rect.h"
#include "scanpane/kernel/types.h"

namespace ddraw {

using namespace kernel;

// Merges two rectangles wherever their bounds cost no more than the two (part_cost
// pixels counted for each rectangle), then the pair that wastes least until at most
// `most` are left. Overlapping rectangles are always merged: none of those left overlap.
void MergeRects(std::vector<RECT>& rects, std::size_t most, std::int64_t part_cost);

}  // namespace ddraw
