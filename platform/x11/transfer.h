#pragma once
// Moving pixels between drawables on the X server and the screen-sized surface memory.
// A transfer moves a list of pieces: each is a rectangle of the screen (which is where
// it lies in the memory) and the place where that rectangle shows in one drawable, the
// root window or one of the program's windows.
#include <X11/Xlib.h>

#include <memory>
#include <span>

#include "ddraw/display_driver.h"
#include "x11/ways.h"
#include "x11/screen_format.h"
#include "x11/image.h"
#include "x11/pixmap.h"
#include "x11/shm_segment.h"

namespace ddraw {

// A rectangle already known to lie on the screen, in the forms the X calls take.
struct Span {
    Span() = default;
    explicit Span(const RECT& r)
        : x(r.left),
          y(r.top),
          width(static_cast<unsigned>(r.right - r.left)),
          height(static_cast<unsigned>(r.bottom - r.top))
    {}
    Span(int x_, int y_, unsigned width_, unsigned height_) : x(x_), y(y_), width(width_), height(height_) {}
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const Span&) const = default;
};

struct Piece {
    Drawable drawable = 0;
    int x = 0;  // the span's top-left pixel in the drawable
    int y = 0;
    Span span;  // on the screen, and so in the memory
    bool operator==(const Piece&) const = default;
};

// Where pixel (x, y) of the screen starts in the surface memory.
std::size_t ByteOffset(const DisplayMode& mode, int x, int y);

// How a fetch may read a piece. The shared ways read it in one request whatever is asked.
// The plain way reads large pieces in cache-sized bands, several requests between which
// another client's drawing can fall; where nothing could tell that it did (no damage
// watched), the piece is read in one request, so the memory holds one picture of it.
enum class Reading { InBands, AtOnce };

// A move of one piece sends its requests and says whether they could be made; the caller
// waits for the server to finish them (one sync for all the pieces) under its error trap.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual BYTE* Memory() = 0;
    virtual bool Fetch(const Piece& piece, Reading reading) = 0;
    virtual bool Present(const Piece& piece) = 0;
    // Draws the memory onto bounds.drawable within `clip` only: rectangles on the drawable
    // inside bounds, none overlapping another, each at bounds' offset from the screen.
    // One request where Clips(), else one for each rectangle.
    virtual bool PresentClipped(const Piece& bounds, std::span<XRectangle> clip);
    virtual bool Clips() const { return false; }
    // Whether id names a server resource of the transfer's own (a pixmap, a segment).
    virtual bool Owns(XID id) const = 0;
    virtual X11Transfer Way() const = 0;
};

// What presenting one more part costs in pixels (DisplayDevice::PartCost) on a way. Through
// the socket a part costs its bytes and the request around them: PutImage's 24-byte header
// and up to 3 bytes of padding on its one row. With shared memory the pixels never travel
// and all of a drawable's parts are one request: what counts is the server's work for one
// more clip rectangle, measured on Xvfb 21.1.7 (server CPU of 20000 copies of 366 x 270
// clipped to 1024 one-pixel rectangles against the same clipped to one, and of the whole
// copy): 0.037 us a rectangle, what copying about 600 bytes costs it, at depth 24 as at 16
// (a request of its own costs 0.2 us).
std::int64_t PartCost(X11Transfer way, DWORD bytes_per_pixel);

// A pixmap over the segment: the server copies straight between the drawables and our
// memory, touching only the pieces. The GC's subwindow mode decides whether windows
// inside a drawable are read and drawn over.
// Both shared ways present several pieces of one drawable as one copy over their bounds
// through clip_gc, a GC like gc whose clip list each such present sets.
std::unique_ptr<Transfer> MakeSharedPixmapTransfer(Display* display, GC gc, GC clip_gc,
                                                   std::unique_ptr<x11::ShmSegment> segment, x11::UniquePixmap pixmap);

// Shared images: a piece as wide as the screen is fetched straight into the surface's own
// segment (its rows are packed as the memory's are); a narrower one into a scratch
// segment (the server packs its rows at the piece's width) and copied row by row. Pieces
// are presented straight from the surface's segment.
std::unique_ptr<Transfer> MakeSharedImageTransfer(Display* display, GC gc, GC clip_gc, const ScreenFormat& screen,
                                                  std::unique_ptr<x11::ShmSegment> segment, x11::ImageHeader image,
                                                  std::unique_ptr<x11::ShmSegment> scratch,
                                                  x11::ImageHeader scratch_image);

// No shared memory: client memory, read with GetImage straight into the memory (no image
// allocated per fetch) and written with PutImage.
std::unique_ptr<Transfer> MakePlainTransfer(Display* display, GC gc, const DisplayMode& mode,
                                            std::unique_ptr<BYTE[]> memory, x11::ImageHeader image);

}  // namespace ddraw
