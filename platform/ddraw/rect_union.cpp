#include "ddraw/rect_union.h"

#include <algorithm>
#include <cstddef>

#include "ddraw/rect.h"

namespace ddraw {
namespace {

// What of `from` lies outside `cut` (which overlaps it): up to four rectangles, the bands
// above and below it whole, the pieces beside it between them.
void Subtract(const RECT& from, const RECT& cut, std::vector<RECT>& out)
{
    const LONG top = std::max(from.top, cut.top);
    const LONG bottom = std::min(from.bottom, cut.bottom);
    if (from.top < top) out.push_back(RECT{from.left, from.top, from.right, top});
    if (from.left < cut.left) out.push_back(RECT{from.left, top, cut.left, bottom});
    if (cut.right < from.right) out.push_back(RECT{cut.right, top, from.right, bottom});
    if (bottom < from.bottom) out.push_back(RECT{from.left, bottom, from.right, from.bottom});
}

// Joins parts that make one rectangle together (side by side over the same rows, or one
// above the other over the same columns): a request fewer each, not a pixel more.
void JoinNeighbours(std::vector<RECT>& parts)
{
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::size_t j = i + 1; j < parts.size();) {
            RECT& a = parts[i];
            const RECT& b = parts[j];
            const bool rows = a.top == b.top && a.bottom == b.bottom && (a.right == b.left || b.right == a.left);
            const bool columns = a.left == b.left && a.right == b.right && (a.bottom == b.top || b.bottom == a.top);
            if (!rows && !columns) {
                ++j;
                continue;
            }
            a = Union(a, b);
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
            j = i + 1;  // a grew: the others may meet it now
        }
    }
}

}  // namespace

std::vector<RECT> DisjointParts(const RECT* rects, std::size_t count, const RECT& bound)
{
    std::vector<RECT> parts;
    std::vector<RECT> pieces;
    std::vector<RECT> rest;
    for (std::size_t i = 0; i < count; ++i) {
        const RECT clipped = Intersect(rects[i], bound);
        if (Empty(clipped)) continue;
        // Only what no earlier part covers is added.
        pieces.assign(1, clipped);
        for (const RECT& part : parts) {
            rest.clear();
            for (const RECT& piece : pieces) {
                if (Overlap(piece, part)) Subtract(piece, part, rest);
                else rest.push_back(piece);
            }
            pieces.swap(rest);
            if (pieces.empty()) break;
        }
        parts.insert(parts.end(), pieces.begin(), pieces.end());
    }
    JoinNeighbours(parts);
    return parts;
}

}  // namespace ddraw
