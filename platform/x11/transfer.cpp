#include "x11/transfer.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

#include "x11/image_reader.h"

namespace ddraw {

std::size_t ByteOffset(const DisplayMode& mode, int x, int y)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(mode.pitch) +
           static_cast<std::size_t>(x) * mode.bytes_per_pixel();
}

std::int64_t PartCost(X11Transfer way, DWORD bytes_per_pixel)
{
    const std::int64_t bytes = way == X11Transfer::Plain ? 24 + 3 : 600;
    const std::int64_t pixel = bytes_per_pixel == 0 ? 1 : bytes_per_pixel;
    return (bytes + pixel - 1) / pixel;
}

bool Transfer::PresentClipped(const Piece& bounds, std::span<XRectangle> clip)
{
    bool done = true;
    const int dx = bounds.span.x - bounds.x;
    const int dy = bounds.span.y - bounds.y;
    for (const XRectangle& r : clip) {
        const Piece piece{bounds.drawable, r.x, r.y, Span(r.x + dx, r.y + dy, r.width, r.height)};
        done = Present(piece) && done;
    }
    return done;
}

namespace {

// Sets the clip list of a GC kept for clipped presents alone: the others' GC stays unclipped.
void Clip(Display* display, GC clip_gc, std::span<XRectangle> clip)
{
    XSetClipRectangles(display, clip_gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
}

class SharedPixmapTransfer final : public Transfer {
public:
    SharedPixmapTransfer(Display* display, GC gc, GC clip_gc, std::unique_ptr<x11::ShmSegment> segment,
                         x11::UniquePixmap pixmap)
        : display_(display), gc_(gc), clip_gc_(clip_gc), segment_(std::move(segment)), pixmap_(std::move(pixmap))
    {}

    BYTE* Memory() override { return segment_->data(); }
    bool Fetch(const Piece& p, Reading) override
    {
        const Span& s = p.span;
        XCopyArea(display_, p.drawable, pixmap_.get(), gc_, p.x, p.y, s.width, s.height, s.x, s.y);
        return true;
    }
    bool Present(const Piece& p) override
    {
        const Span& s = p.span;
        XCopyArea(display_, pixmap_.get(), p.drawable, gc_, s.x, s.y, s.width, s.height, p.x, p.y);
        return true;
    }
    bool PresentClipped(const Piece& p, std::span<XRectangle> clip) override
    {
        const Span& s = p.span;
        Clip(display_, clip_gc_, clip);
        XCopyArea(display_, pixmap_.get(), p.drawable, clip_gc_, s.x, s.y, s.width, s.height, p.x, p.y);
        return true;
    }
    bool Clips() const override { return true; }
    bool Owns(XID id) const override { return id == pixmap_.get() || id == segment_->info()->shmseg; }
    X11Transfer Way() const override { return X11Transfer::SharedPixmap; }

private:
    Display* display_;
    GC gc_;
    GC clip_gc_;
    std::unique_ptr<x11::ShmSegment> segment_;
    x11::UniquePixmap pixmap_;  // freed before the segment is detached
};

class SharedImageTransfer final : public Transfer {
public:
    SharedImageTransfer(Display* display, GC gc, GC clip_gc, const ScreenFormat& screen,
                        std::unique_ptr<x11::ShmSegment> segment, x11::ImageHeader image,
                        std::unique_ptr<x11::ShmSegment> scratch, x11::ImageHeader scratch_image)
        : display_(display),
          gc_(gc),
          clip_gc_(clip_gc),
          screen_(screen),
          segment_(std::move(segment)),
          image_(std::move(image)),
          scratch_(std::move(scratch)),
          scratch_image_(std::move(scratch_image))
    {}

    BYTE* Memory() override { return segment_->data(); }
    bool Present(const Piece& p) override
    {
        const Span& s = p.span;
        XShmPutImage(display_, p.drawable, gc_, image_.get(), s.x, s.y, p.x, p.y, s.width, s.height, False);
        return true;
    }
    bool PresentClipped(const Piece& p, std::span<XRectangle> clip) override
    {
        const Span& s = p.span;
        Clip(display_, clip_gc_, clip);
        XShmPutImage(display_, p.drawable, clip_gc_, image_.get(), s.x, s.y, p.x, p.y, s.width, s.height, False);
        return true;
    }
    bool Clips() const override { return true; }
    bool Owns(XID id) const override { return id == segment_->info()->shmseg || id == scratch_->info()->shmseg; }
    X11Transfer Way() const override { return X11Transfer::SharedImage; }
    bool Fetch(const Piece& p, Reading) override
    {
        // A copy of the header sized to the piece: nothing is allocated per fetch.
        const Span& s = p.span;
        const DisplayMode& mode = screen_.mode;
        if (s.x == 0 && s.width == mode.width) {
            // Whole rows of the memory: the server writes them where they belong.
            XImage rows = *image_;
            rows.data = reinterpret_cast<char*>(segment_->data() + ByteOffset(mode, 0, s.y));
            rows.height = static_cast<int>(s.height);
            return XShmGetImage(display_, p.drawable, &rows, p.x, p.y, AllPlanes) != 0;
        }
        const std::size_t packed =
            RowBytes(s.width, mode.format.bits_per_pixel, static_cast<std::size_t>(screen_.scanline_pad));
        XImage part = *scratch_image_;
        part.width = static_cast<int>(s.width);
        part.height = static_cast<int>(s.height);
        part.bytes_per_line = static_cast<int>(packed);
        if (!XShmGetImage(display_, p.drawable, &part, p.x, p.y, AllPlanes)) return false;

        x11::CopyRows(scratch_->data(), packed, segment_->data() + ByteOffset(mode, s.x, s.y),
                      static_cast<std::size_t>(mode.pitch), std::size_t{s.width} * mode.bytes_per_pixel(), s.height);
        return true;
    }

private:
    Display* display_;
    GC gc_;
    GC clip_gc_;
    ScreenFormat screen_;
    std::unique_ptr<x11::ShmSegment> segment_;
    x11::ImageHeader image_;
    std::unique_ptr<x11::ShmSegment> scratch_;
    x11::ImageHeader scratch_image_;
};

class PlainTransfer final : public Transfer {
public:
    PlainTransfer(Display* display, GC gc, const DisplayMode& mode, std::unique_ptr<BYTE[]> memory,
                  x11::ImageHeader image)
        : display_(display), gc_(gc), mode_(mode), memory_(std::move(memory)), image_(std::move(image))
    {}

    BYTE* Memory() override { return memory_.get(); }
    bool Present(const Piece& p) override
    {
        const Span& s = p.span;
        XPutImage(display_, p.drawable, gc_, image_.get(), s.x, s.y, p.x, p.y, s.width, s.height);
        return true;
    }
    bool Owns(XID) const override { return false; }
    X11Transfer Way() const override { return X11Transfer::Plain; }
    bool Fetch(const Piece& p, Reading reading) override
    {
        const Span& s = p.span;
        const XImage& image = *image_;
        if (ImageByteOrder(display_) == image.byte_order || image.bits_per_pixel == 8) {
            const std::size_t bits = static_cast<std::size_t>(image.bits_per_pixel);
            const x11::ImageRows rows{memory_.get() + ByteOffset(mode_, s.x, s.y),
                                      static_cast<std::size_t>(mode_.pitch),
                                      std::size_t{s.width} * mode_.bytes_per_pixel(),
                                      RowBytes(s.width, bits, static_cast<std::size_t>(image.bitmap_pad)), image.depth};
            return x11::ReadImage(display_, p.drawable, p.x, p.y, s.width, s.height, rows, reading == Reading::AtOnce);
        }
        // A server of the other byte order (never a local one): let Xlib convert pixel by
        // pixel.
        x11::Image got(XGetImage(display_, p.drawable, p.x, p.y, s.width, s.height, AllPlanes, ZPixmap));
        if (!got) return false;
        for (int y = 0; y < got->height; ++y)
            for (int x = 0; x < got->width; ++x) XPutPixel(image_.get(), s.x + x, s.y + y, XGetPixel(got.get(), x, y));
        return true;
    }

    Display* display_;
    GC gc_;
    DisplayMode mode_;
    std::unique_ptr<BYTE[]> memory_;
    x11::ImageHeader image_;  // over memory_, in this machine's byte order
};

}  // namespace

std::unique_ptr<Transfer> MakeSharedPixmapTransfer(Display* display, GC gc, GC clip_gc,
                                                   std::unique_ptr<x11::ShmSegment> segment, x11::UniquePixmap pixmap)
{
    return std::make_unique<SharedPixmapTransfer>(display, gc, clip_gc, std::move(segment), std::move(pixmap));
}

std::unique_ptr<Transfer> MakeSharedImageTransfer(Display* display, GC gc, GC clip_gc, const ScreenFormat& screen,
                                                  std::unique_ptr<x11::ShmSegment> segment, x11::ImageHeader image,
                                                  std::unique_ptr<x11::ShmSegment> scratch,
                                                  x11::ImageHeader scratch_image)
{
    return std::make_unique<SharedImageTransfer>(display, gc, clip_gc, screen, std::move(segment), std::move(image),
                                                 std::move(scratch), std::move(scratch_image));
}

std::unique_ptr<Transfer> MakePlainTransfer(Display* display, GC gc, const DisplayMode& mode,
                                            std::unique_ptr<BYTE[]> memory, x11::ImageHeader image)
{
    return std::make_unique<PlainTransfer>(display, gc, mode, std::move(memory), std::move(image));
}

}  // namespace ddraw
