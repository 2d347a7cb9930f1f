#pragma once
// Another X client on the test's server, with a connection of its own: it shows
// windows and reads the screen the way a separate program would.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

// What the server says about its default screen, asked independently of the code
// under test.
struct ScreenFacts {
    int width = 0;
    int height = 0;
    int depth = 0;
    int visual_class = 0;
    unsigned long red_mask = 0;
    unsigned long green_mask = 0;
    unsigned long blue_mask = 0;
    int bits_per_pixel = 0;  // of ZPixmap images at the screen's depth
    int bytes_per_line = 0;  // of a full-width ZPixmap image
    bool shm = false;        // MIT-SHM offered
};

// Pixel values read back from the screen, row by row.
struct Pixels {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;
    std::uint32_t at(int sx, int sy) const
    {
        return values[static_cast<std::size_t>(sy - y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(sx - x)];
    }
};

class XClient {
public:
    // Opens DISPLAY; fails the calling test when it cannot.
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return display_; }
    Window root() const;
    ScreenFacts Facts() const;
    // The bits of a pixel that the screen keeps (its depth).
    std::uint32_t DepthMask() const;

    // Maps a window with a solid background over the screen rectangle and returns once
    // the server has painted it.
    Window ShowWindow(int x, int y, int width, int height, unsigned long background);
    void DestroyWindow(Window window);

    // The screen's pixels in the rectangle, masked to the depth.
    Pixels Read(int x, int y, int width, int height) const;
    // Fills the rectangle of the root with one pixel value (beneath every window).
    void FillRoot(int x, int y, int width, int height, unsigned long pixel);
    // Polls until the screen's pixel at (x, y), masked to the depth, is value; false when
    // it is not by the timeout. No request of this client's goes to the server meanwhile
    // but the reads.
    bool WaitForPixel(int x, int y, std::uint32_t value,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    Display* display_ = nullptr;
    std::vector<Window> windows_;
};

}  // namespace testsupport
