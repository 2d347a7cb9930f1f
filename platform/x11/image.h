#pragma once
// Owns an XImage header whose pixels belong to someone else (client memory or a
// shared segment): destroying it frees the header only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace x11 {

struct ImageHeaderDeleter {
    void operator()(XImage* image) const
    {
        // XDestroyImage would free the pixels and, for shared images, the segment info.
        image->data = nullptr;
        image->obdata = nullptr;
        XDestroyImage(image);
    }
};
using ImageHeader = std::unique_ptr<XImage, ImageHeaderDeleter>;

// Owns an image Xlib allocated with its pixels (what XGetImage returns).
struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

}  // namespace x11
