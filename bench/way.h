#pragma once
// One way of getting a screen rectangle's pixels into memory the program writes and
// back onto the screen: the display library by each transfer way, the raw X calls a
// program would make itself, SDL2's window surface, and the bare memory copy beneath
// them all. The benchmark runs every way through the same loop.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A rectangle of the screen, in root coordinates.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

class Way {
public:
    virtual ~Way() = default;
    // The rectangle's top-left pixel in memory the caller may write, ready to be drawn
    // into (fetched first by the ways that fetch); null when the way failed.
    virtual std::uint8_t* Begin() = 0;
    // Told before End which parts of the rectangle the step changed (in the rectangle's
    // coordinates), as a program hands its library dirty rectangles; the ways that take
    // them present only those.
    virtual void Changed(const std::vector<Area>& parts) { (void)parts; }
    // Shows what was written since Begin and waits until the server has it; false on failure.
    virtual bool End() = 0;
    // Bytes from one row of the memory Begin returns to the next, and bytes per pixel.
    virtual std::size_t pitch() const = 0;
    virtual std::size_t bytes_per_pixel() const = 0;
    // What the way actually runs on, where that is its own choice (SDL's renderer).
    virtual std::string note() const { return {}; }
    // Handles the events that came since the last step (releases, frame callbacks, the
    // window system's messages), as a program's loop does between frames.
    virtual void Pump() {}
};

// Each factory returns null with the reason in `error` when the way cannot run here.
// `in_window`: presented into a mapped window of the program's over the rectangle, as the
// driver does under XWayland or a compositing manager, instead of onto the root.
enum class LibraryTransfer { SharedPixmap, SharedImage, Plain };
// `find_changes` false: every unlock presents its whole rectangle (the finder of changed
// pixels turned off), as before it was there. `told_rects`: each unlock is told the parts
// the step changed (Changed) and presents exactly those, the finder skipped.
std::unique_ptr<Way> MakeLibraryWay(LibraryTransfer transfer, bool in_window, const Area& area, std::string& error,
                                    bool find_changes = true, bool told_rects = false);

// The display library as a program uses it: a form of `width` x `height` pixels inside,
// shown on the window system the program would get (a Wayland compositor, else the X
// display), and the primary surface's Lock and Unlock of its client area, the driver
// choosing its own transfer and present ways. The application's messages are handled
// at Pump.
// `told_rects`: each End hands the library the rectangles Changed was told (UnlockRects).
std::unique_ptr<Way> MakeFormWay(int width, int height, std::string& error, bool find_changes = true,
                                 bool told_rects = false);

// A raw libwayland client, as a program would write one with libdecor: its frame in
// memory of its own, copied into a wl_shm buffer the compositor has released and
// committed with the whole buffer damaged; with `changed_only` each buffer gets only the
// parts changed since it was last filled, and a commit damages only the parts the step
// changed.
std::unique_ptr<Way> MakeRawShmWay(int width, int height, bool changed_only, std::string& error);

// Write-only presents from a rectangle-sized shared buffer: XShmPutImage, or XCopyArea from
// a shared pixmap; and the fetch-and-present pair of copies through a shared pixmap.
// PutImageScreenPitch is XShmPutImage from screen-sized memory, the rectangle at its place
// in it, as the display library lays its memory out: rows a screen's pitch apart.
// CheckedPutImageScreenPitch adds the one round trip at the start of each step that a
// lock must make to see what other clients drew.
// PutImageChanged is PutImage of only the parts the step changed, one request a part.
// Without MIT-SHM (a remote display) PutImage and PutImageChanged send the pixels through
// the socket (XPutImage) instead; the others cannot run there.
// `in_window`: into a mapped window of the program's over the rectangle instead of onto
// the root, where only windows are shown (XWayland).
enum class RawXlib {
    PutImage,
    CopyArea,
    FetchAndPresent,
    PutImageScreenPitch,
    CheckedPutImageScreenPitch,
    PutImageChanged
};
std::unique_ptr<Way> MakeRawXlibWay(RawXlib kind, const Area& area, std::string& error, bool in_window = false);

// The machine's floor: memory only, no server. At End it copies the rectangle's bytes
// once when `copy` is set (what any present must at least move), else does nothing.
// With `pitch` 0 the rectangle's rows are packed; else they lie `pitch` bytes apart.
std::unique_ptr<Way> MakeMemoryWay(bool copy, const Area& area, std::size_t bytes_per_pixel, std::size_t pitch,
                                   std::string& error);

// Bytes per pixel of the screen's default depth as the server stores it (0: unknown).
std::size_t ScreenBytesPerPixel(Display* display);
// Bytes from one row of a full-width image of the screen to the next (0: unknown).
std::size_t ScreenPitch(Display* display);

// SDL2's window surface over a borderless window on the rectangle, updated with
// SDL_UpdateWindowSurface, or with `changed` SDL_UpdateWindowSurfaceRects of the parts
// the step changed; `accelerated` false sets SDL_FRAMEBUFFER_ACCELERATION=0.
bool SdlAvailable();
std::unique_ptr<Way> MakeSdlWay(bool accelerated, const Area& area, std::string& error, bool changed = false);

}  // namespace bench
