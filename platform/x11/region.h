#pragma once
// Owns a client-side Xlib region (a set of rectangles kept in y-x bands).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <utility>

namespace x11 {

class UniqueRegion {
public:
    UniqueRegion() : region_(XCreateRegion()) {}
    ~UniqueRegion()
    {
        if (region_ != nullptr) XDestroyRegion(region_);
    }
    UniqueRegion(UniqueRegion&& other) noexcept : region_(std::exchange(other.region_, nullptr)) {}
    UniqueRegion& operator=(UniqueRegion&& other) noexcept
    {
        std::swap(region_, other.region_);
        return *this;
    }

    // Null only when Xlib could not allocate it.
    ::Region get() const { return region_; }

private:
    ::Region region_;
};

}  // namespace x11
