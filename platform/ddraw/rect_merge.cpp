#include "ddraw/rect_merge.h"

#include "ddraw/rect.h"

#include <algorithm>
#include <cstddef>

namespace ddraw {
namespace {

// Makes rects[i] the bounds of it and rects[j], then lets it swallow every rectangle it
// comes to overlap.
void Join(std::vector<RECT>& rects, std::size_t i, std::size_t j)
{
    rects[i] = Union(rects[i], rects[j]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
    if (j < i) --i;
    for (std::size_t k = 0; k < rects.size();) {
        if (k != i && Overlap(rects[i], rects[k])) {
            rects[i] = Union(rects[i], rects[k]);
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(k));
            if (k < i) --i;
            k = 0;
        } else {
            ++k;
        }
    }
}

}  // namespace

void MergeRects(std::vector<RECT>& rects, std::size_t most, std::int64_t part_cost)
{
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if (Overlap(rects[i], rects[j]) ||
                    Area(Union(rects[i], rects[j])) <= Area(rects[i]) + Area(rects[j]) + part_cost) {
                    Join(rects, i, j);
                    merged = true;
                    j = i;  // rects[i] grew: look at the rest again
                }
            }
        }
    }
    // Then the pair that wastes least among near neighbours in the order of their tops:
    // far apart rectangles never waste least, and looking no further keeps this linear.
    constexpr std::size_t kNeighbours = 8;
    if (rects.size() > std::max<std::size_t>(most, 1))
        std::sort(rects.begin(), rects.end(),
                  [](const RECT& a, const RECT& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    while (rects.size() > std::max<std::size_t>(most, 1)) {
        std::size_t best_i = 0;
        std::size_t best_j = 1;
        std::int64_t best = INT64_MAX;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size() && j <= i + kNeighbours; ++j) {
                const std::int64_t wasted = Area(Union(rects[i], rects[j])) - Area(rects[i]) - Area(rects[j]);
                if (wasted < best) {
                    best = wasted;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        Join(rects, best_i, best_j);
    }
}

}  // namespace ddraw
