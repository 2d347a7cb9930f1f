/*
 * Frees the context exactly once: it can be moved but not copied, and an empty holder frees
 * nothing.
 */
#pragma once
// Owns a graphics context on a display that outlives it.
#include <X11/Xlib.h>

#include <utility>

namespace x11 {

class UniqueGC {
public:
    UniqueGC() = default;
    UniqueGC(Display* display, Drawable drawable, unsigned long mask, XGCValues values)
        : display_(display), gc_(XCreateGC(display, drawable, mask, &values))
    {}
    ~UniqueGC()
    {
        if (gc_ != nullptr) XFreeGC(display_, gc_);
    }
    // The source is left null, so its destructor does not free the context a second time.
    UniqueGC(UniqueGC&& other) noexcept : display_(other.display_), gc_(std::exchange(other.gc_, nullptr)) {}
    UniqueGC& operator=(UniqueGC&& other) noexcept
    {
        // The old context passes to other, whose destructor frees it.
        std::swap(display_, other.display_);
        std::swap(gc_, other.gc_);
        return *this;
    }

    GC get() const { return gc_; }

private:
    Display* display_ = nullptr;
    GC gc_ = nullptr;
};

}  // namespace x11
