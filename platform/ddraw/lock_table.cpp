/*
 * Keeps the held locks in one list, in the order they were taken, and searches it from the front.
 * Hold itself refuses nothing, so a caller asks OverlapsHeld first; Take or DropAll ends the hold.
 */
#include "ddraw/lock_table.h"

#include <algorithm>
#include <iterator>

namespace ddraw {

bool LockTable::OverlapsHeld(const RECT& rect) const
{
    return std::any_of(held_.begin(), held_.end(), [&](const HeldLock& held) { return Overlap(held.rect, rect); });
}

void LockTable::Hold(const HeldLock& lock) { held_.push_back(lock); }

std::optional<HeldLock> LockTable::Take(const void* holder, const void* address, const RECT& whole)
{
    const auto found = std::find_if(held_.begin(), held_.end(), [&](const HeldLock& held) {
        return held.holder == holder && (held.address == address || (address == nullptr && held.rect == whole));
    });
    if (found == held_.end()) {
        return std::nullopt;
    }
    // Copied before the erase, which invalidates found.
    HeldLock taken = *found;
    held_.erase(found);
    return taken;
}

std::vector<HeldLock> LockTable::DropAll(const void* holder)
{
    std::vector<HeldLock> dropped;
    // Copied out before erase_if removes them, so the caller can still act on each lost rectangle.
    std::copy_if(held_.begin(), held_.end(), std::back_inserter(dropped),
                 [&](const HeldLock& held) { return held.holder == holder; });
    std::erase_if(held_, [&](const HeldLock& held) { return held.holder == holder; });
    return dropped;
}

}  // namespace ddraw
