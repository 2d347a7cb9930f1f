#pragma once
// Reads a rectangle of a drawable as a ZPixmap straight into the caller's memory, without
// shared memory and without an XImage: in bands of rows small enough to stay in the
// cache, all their requests sent before the first reply is awaited.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace x11 {

struct ImageRows {
    std::uint8_t* data;      // where the rectangle's top-left pixel goes
    std::size_t pitch;       // bytes from one row of data to the next
    std::size_t row_bytes;   // bytes of one row of the rectangle (width x bytes per pixel)
    std::size_t packed_row;  // bytes of one row as the server sends it (padded)
    int depth;               // the depth the server must answer with
};

// Copies rows rows of row_bytes each from rows packed from_pitch bytes apart (as the
// server sends an image) to rows to_pitch bytes apart (as the caller's memory lies).
void CopyRows(const std::uint8_t* from, std::size_t from_pitch, std::uint8_t* to, std::size_t to_pitch,
              std::size_t row_bytes, unsigned rows);

// False when a request failed or the server answered in another form; the memory may
// then hold part of the rectangle. at_once reads it in one request instead of bands: the
// server does nothing else while it answers, so the rows are one picture of the drawable.
bool ReadImage(Display* display, Drawable drawable, int x, int y, unsigned width, unsigned height,
               const ImageRows& rows, bool at_once = false);

}  // namespace x11
