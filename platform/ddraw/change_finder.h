#pragma once
// Finds which pixels of a locked rectangle the caller changed, so that an unlock sends the
// screen only those. It keeps a shadow of the surface memory (one more screen's worth of
// bytes, made at the first lock that uses it) that holds what the memory held at each
// lock; an unlock compares the memory with it row by row and turns the rows' changed
// runs into a few rectangles. Where frames keep changing (nearly) all of their
// rectangle, or others keep drawing all over it, it stops looking for a while: those
// frames are sent whole, at no extra cost.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ddraw/display_driver.h"

namespace ddraw {

class ChangeFinder {
public:
    // part_cost: what one more part costs the device, in pixels sent (see PartCost).
    ChangeFinder(const DisplayMode& mode, std::int64_t part_cost);

    // At a lock of `rect`, after the fetch wrote `written` (a part of rect, maybe empty)
    // into `memory`: whether this lock's changes will be looked for. False when the
    // finder rests or has no shadow; the unlock then sends all of rect.
    bool Locked(const BYTE* memory, const RECT& rect, const RECT& written);

    // At the unlock of a rectangle Locked said yes to: what of it differs from the memory
    // at the lock, as at most kMostParts non-overlapping rectangles (empty when nothing
    // changed, rect itself when sending the parts would cost as much as the whole).
    std::vector<RECT> Changed(const BYTE* memory, const RECT& rect);

    // At the unlock of a rectangle Locked said yes to, whose caller named what it changed:
    // those parts (inside the rectangle) were presented, and the shadow takes them from the
    // memory. Elsewhere it keeps what the screen shows, so a later unlock still sends what
    // the caller changed there.
    void Told(const BYTE* memory, const std::vector<RECT>& parts);

    // A lock taken and given up without an unlock (its surface destroyed): its memory
    // may have been written, so the shadow no longer holds it.
    void Abandoned(const RECT& rect);

    // Off: every lock's changes are sent whole, as before the finder (for measuring).
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // At most this many parts an unlock: a present request each, and a damage rectangle.
    static constexpr std::size_t kMostParts = 64;

private:
    void Rest();
    bool ShadowHolds(const RECT& rect) const;
    void Holds(const RECT& rect);
    void Drop(const RECT& rect);
    void Copy(const BYTE* memory, const RECT& rect);

    DisplayMode mode_;
    std::int64_t part_cost_;
    bool enabled_ = true;
    std::unique_ptr<BYTE[]> shadow_;
    bool no_shadow_ = false;        // it could not be had: the finder stays off
    std::vector<RECT> held_;        // where the shadow holds the memory (they may overlap)
    int whole_frames_ = 0;          // unlocks in a row that changed (nearly) everything
    int whole_fetches_ = 0;         // locks in a row whose fetch wrote (nearly) everything
    int resting_ = 0;               // locks left before the finder looks again
};

}  // namespace ddraw
