#pragma once
// The rectangles of a screen that are locked right now, and the rectangle rules a lock
// follows: inside the surface, not empty, not over another held lock.
#include <cstddef>
#include <optional>
#include <vector>

#include "ddraw/rect.h"
#include "scanpane/kernel/types.h"

namespace ddraw {

using namespace kernel;

struct HeldLock {
    RECT rect;
    void* address = nullptr;       // the address handed out for the rectangle's top-left pixel, if any
    const void* holder = nullptr;  // the surface that took it
    bool finding_changes = false;  // the unlock sends only what changed since the lock
};

class LockTable {
public:
    bool OverlapsHeld(const RECT& rect) const;
    void Hold(const HeldLock& lock);
    // Takes out holder's lock at address; for a null address, its lock handed out
    // without one or else its lock on the whole surface. Nothing when there is none.
    std::optional<HeldLock> Take(const void* holder, const void* address, const RECT& whole);
    // Forgets every lock holder has, as when it is destroyed, and returns them.
    std::vector<HeldLock> DropAll(const void* holder);
    std::size_t Count() const { return held_.size(); }

private:
    std::vector<HeldLock> held_;
};

}  // namespace ddraw
