#pragma once
// How the X11 driver moves pixels and where it presents them: its choices, which the
// driver, its transfers and its present choice all speak of.

namespace ddraw {

// The ways pixels can travel between the screen and the surface memory, fastest first:
// a pixmap over shared memory, shared images, plain requests through the socket. The
// driver takes the fastest the server offers.
enum class X11Transfer { SharedPixmap, SharedImage, Plain };

// Where the surface is read from and presented to. Root: the root window, over every
// window, as on a plain X server. Window: the program's own viewable windows that a
// rectangle covers, clipped to each, where a compositor makes what the user sees
// (XWayland, a compositing manager); the rest of the rectangle keeps what the memory
// held. Auto: Window under XWayland and while a compositing manager runs, else Root.
// The environment variable SCANPANE_PRESENT=root|window|auto chooses for X11Driver();
// a value that names none makes DirectDrawCreate fail with a line on standard error.
enum class X11Present { Root, Window, Auto };

}  // namespace ddraw
