#include "x11/present_target.h"

#include <algorithm>
#include <cstdint>

namespace ddraw {
namespace {

// Appends the pieces of span in the windows, in the windows' order, to out. A window's
// piece is at (screen position - the window's client origin on the root).
void WindowPieces(const std::vector<x11::ProgramWindow>& windows, const Span& span, std::vector<Piece>& out)
{
    // In 64 bits: a window's origin plus its size may pass what an int holds.
    const std::int64_t left = span.x;
    const std::int64_t top = span.y;
    const std::int64_t right = left + span.width;
    const std::int64_t bottom = top + span.height;
    for (const x11::ProgramWindow& window : windows) {
        if (!window.viewable || window.width == 0 || window.height == 0) continue;
        const std::int64_t wx = window.x;
        const std::int64_t wy = window.y;
        const std::int64_t x0 = std::max(left, wx);
        const std::int64_t y0 = std::max(top, wy);
        const std::int64_t x1 = std::min(right, wx + window.width);
        const std::int64_t y1 = std::min(bottom, wy + window.height);
        if (x0 >= x1 || y0 >= y1) continue;
        // Every value lies within span or within the window's size, so each fits.
        Piece piece;
        piece.drawable = window.id;
        piece.x = static_cast<int>(x0 - wx);
        piece.y = static_cast<int>(y0 - wy);
        piece.span = Span(static_cast<int>(x0), static_cast<int>(y0), static_cast<unsigned>(x1 - x0),
                          static_cast<unsigned>(y1 - y0));
        out.push_back(piece);
    }
}

}  // namespace

const std::vector<Piece>& PresentTarget::Pieces(PresentWay way, const Span& span)
{
    pieces_.clear();
    if (way == PresentWay::Root) {
        pieces_.push_back(Piece{root_, span.x, span.y, span});
    } else {
        WindowPieces(windows_.All(), span, pieces_);
    }
    return pieces_;
}

}  // namespace ddraw
