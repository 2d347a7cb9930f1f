/*
 * Keeps the locked rectangles in an unsorted list that is searched from the front. Hold checks
 * nothing itself, so a lock must first pass WithinSurface and OverlapsHeld. Take ends one hold,
 * and DropAll ends those of one holder.
 */
#include "ddraw/lock_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace ddraw {

bool WithinSurface(const RECT& rect, DWORD width, DWORD height)
{
    // 64-bit, so a width beyond LONG's range compares correctly.
    return 0 <= rect.left && rect.left < rect.right && std::int64_t{rect.right} <= std::int64_t{width} &&
           0 <= rect.top && rect.top < rect.bottom && std::int64_t{rect.bottom} <= std::int64_t{height};
}

// Right and bottom edges are exclusive, so columns 0 to 10 and 10 to 20 only touch and do not
// overlap.
bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool LockTable::OverlapsHeld(const RECT& rect) const
{
    return std::any_of(held_.begin(), held_.end(), [&](const HeldLock& held) { return Overlap(held.rect, rect); });
}

void LockTable::Hold(const HeldLock& lock) { held_.push_back(lock); }

// The holder must match too, so one surface cannot end another's lock. Where several holds fit a
// null address, the oldest is taken.
std::optional<HeldLock> LockTable::Take(const void* holder, const void* address, const RECT& whole)
{
    const auto found = std::find_if(held_.begin(), held_.end(), [&](const HeldLock& held) {
        return held.holder == holder &&
               (held.address == address || (address == nullptr && held.rect == whole));
    });
    if (found == held_.end()) {
        return std::nullopt;
    }
    HeldLock taken = *found;
    held_.erase(found);
    return taken;
}

std::vector<HeldLock> LockTable::DropAll(const void* holder)
{
    std::vector<HeldLock> dropped;
    // Copied out before the erase, which would discard them.
    std::copy_if(held_.begin(), held_.end(), std::back_inserter(dropped),
                 [&](const HeldLock& held) { return held.holder == holder; });
    std::erase_if(held_, [&](const HeldLock& held) { return held.holder == holder; });
    return dropped;
}

}  // namespace ddraw
