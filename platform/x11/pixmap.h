/*
 * Frees its pixmap on destruction unless the connection is gone, and hands ownership on by move
 * alone, with None marking an object that owns nothing.
 */
#pragma once
// Owns a pixmap on a display that outlives it.
#include <X11/Xlib.h>

#include <utility>

namespace x11 {

bool Gone(Display* display);  // x11/connection.h

class UniquePixmap {
public:
    UniquePixmap() = default;
    UniquePixmap(Display* display, ::Pixmap pixmap) : display_(display), pixmap_(pixmap) {}
    ~UniquePixmap()
    {
        if (pixmap_ != None && !Gone(display_)) XFreePixmap(display_, pixmap_);
    }
    UniquePixmap(UniquePixmap&& other) noexcept : display_(other.display_), pixmap_(std::exchange(other.pixmap_, None))
    {}
    UniquePixmap& operator=(UniquePixmap&& other) noexcept
    {
        // Swapping leaves this object's old pixmap, paired with its own display, in other, whose
        // destructor frees it.
        std::swap(display_, other.display_);
        std::swap(pixmap_, other.pixmap_);
        return *this;
    }

    ::Pixmap get() const { return pixmap_; }

private:
    Display* display_ = nullptr;
    ::Pixmap pixmap_ = None;
};

}  // namespace x11
