// Reading rectangles of the screen without shared memory, straight into memory of another
// pitch: byte for byte what XGetImage returns, in one band or many, and nothing written
// past each row.
#include <gtest/gtest.h>

#include "x11/image_reader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/xvfb_server.h"
#include "x11/connection.h"

namespace {

// The fixture joins the shared connection to the test's Xvfb display, records the root window's
// size, depth and pixel format, and fills the root with noise. Each test then calls ReadImage on
// the root, with an ImageRows describing the memory to fill. One test reads the same unchanged
// pixels with XGetImage and compares the bytes; the other makes requests that must return false
// and checks that the connection still answers. PaintNoise uses the connection, size, depth and
// padding that SetUp stores, so it has to come last there.
class ImageReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        display = connection->display();
        const int screen = connection->screen();
        width = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
        depth = DefaultDepth(display, screen);
        int count = 0;
        // Depth alone does not give the size of a pixel in memory: depth 24, for example, is
        // commonly stored in 32 bits. The server's format list supplies that size and the unit, in
        // bits, to which rows are padded.
        XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth) {
                bits_per_pixel = formats[i].bits_per_pixel;
                pad = formats[i].scanline_pad;
            }
        }
        XFree(formats);
        PaintNoise();
    }

    // Random pixels over the whole screen, so that every byte read means something.
    void PaintNoise()
    {
        // Passing no data and 0 bytes per line makes Xlib work out the row length from the width,
        // format and padding. The buffer can then be sized from the image itself.
        XImage* image =
            XCreateImage(display, DefaultVisual(display, connection->screen()), static_cast<unsigned>(depth), ZPixmap,
                         0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), pad, 0);
        ASSERT_NE(image, nullptr);
        std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
        // The fixed seed paints the same noise on every run, so a mismatch can be repeated.
        std::mt19937 random(7);
        for (char& byte : data) byte = static_cast<char>(random());
        image->data = data.data();
        GC gc = XCreateGC(display, connection->root(), 0, nullptr);
        XPutImage(display, connection->root(), gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        XFreeGC(display, gc);
        XSync(display, False);
        // XDestroyImage also frees the data pointer. These pixels belong to the vector, so the
        // pointer is cleared first to avoid freeing them twice.
        image->data = nullptr;
        XDestroyImage(image);
    }

    std::shared_ptr<x11::Connection> connection;
    Display* display = nullptr;
    int width = 0;
    int height = 0;
    int depth = 0;
    int bits_per_pixel = 0;
    int pad = 0;
};

TEST_F(ImageReaderTest, ReadsWhatGetImageReturnsAndTouchesNothingBeyondTheRows)
{
    struct Case {
        const char* what;
        int x, y, w, h;
    };
    // The corner case ends exactly on the root's last column and row, the furthest a valid request
    // can reach.
    const Case cases[] = {
        {"one pixel", 5, 7, 1, 1},
        {"an odd width", 247, 119, 367, 271},
        {"many bands", 0, 0, width, height},
        {"the bottom right corner", width - 3, height - 2, 3, 2},
    };
    const std::size_t bytes_per_pixel = static_cast<std::size_t>(bits_per_pixel) / 8;
    const std::size_t unit = static_cast<std::size_t>(pad);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t row_bytes = static_cast<std::size_t>(c.w) * bytes_per_pixel;
        // The row length in bits, rounded up to the padding unit, then turned into bytes. With 24
        // bits per pixel and a unit of 32, one pixel gives (24 + 31) / 32 * 32 / 8 = 4 bytes,
        // though row_bytes is 3.
        const std::size_t packed =
            (static_cast<std::size_t>(c.w) * static_cast<std::size_t>(bits_per_pixel) + unit - 1) / unit * unit / 8;
        // Memory with a wider pitch than the rectangle and a guard byte pattern around it.
        const std::size_t pitch = row_bytes + 13;
        // The 16 extra bytes leave 8 before the first row and 8 after the last row's pitch.
        std::vector<std::uint8_t> memory(pitch * static_cast<std::size_t>(c.h) + 16, 0xA5);
        const x11::ImageRows rows{memory.data() + 8, pitch, row_bytes, packed, depth};
        ASSERT_TRUE(x11::ReadImage(display, connection->root(), c.x, c.y, static_cast<unsigned>(c.w),
                                   static_cast<unsigned>(c.h), rows));

        XImage* expected = XGetImage(display, connection->root(), c.x, c.y, static_cast<unsigned>(c.w),
                                     static_cast<unsigned>(c.h), AllPlanes, ZPixmap);
        ASSERT_NE(expected, nullptr);
        int wrong = 0;
        int guards = 0;
        for (int row = 0; row < c.h; ++row) {
            const std::uint8_t* got = rows.data + static_cast<std::size_t>(row) * pitch;
            // The two images have different pitches, so each row is found by its own: XGetImage
            // pads to the server's unit, while ours has 13 spare bytes.
            const auto* want = reinterpret_cast<const std::uint8_t*>(expected->data) +
                               static_cast<std::size_t>(row) * static_cast<std::size_t>(expected->bytes_per_line);
            // Differences are counted and checked once per case, so a bad read gives one failure
            // instead of one for each byte.
            for (std::size_t i = 0; i < row_bytes; ++i) wrong += got[i] != want[i];
            for (std::size_t i = row_bytes; i < pitch; ++i) guards += got[i] != 0xA5;
        }
        for (std::size_t i = 0; i < 8; ++i) guards += memory[i] != 0xA5;
        XDestroyImage(expected);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(guards, 0);
    }
}

TEST_F(ImageReaderTest, FailsWithoutHarmOffTheScreenAndGoesOn)
{
    std::vector<std::uint8_t> memory(64 * 64 * 4);
    const x11::ImageRows rows{memory.data(), 64 * 4, 10 * 4, 10 * 4, depth};
    // Five of the ten columns lie beyond the right edge: on a root 1280 wide, the request covers
    // columns 1275 to 1284.
    EXPECT_FALSE(x11::ReadImage(display, connection->root(), width - 5, 0, 10, 10, rows));
    // The wrong depth is refused too.
    const x11::ImageRows other_depth{memory.data(), 64 * 4, 10 * 4, 10 * 4, depth + 1};
    // This rectangle lies at the root's origin, so the depth is what has to make the call fail.
    EXPECT_FALSE(x11::ReadImage(display, connection->root(), 0, 0, 10, 10, other_depth));
    // The connection is still in step.
    XWindowAttributes attributes;
    // This call needs a reply from the server, so it succeeds only if the failed reads left the
    // connection usable.
    EXPECT_NE(XGetWindowAttributes(display, connection->root(), &attributes), 0);
    EXPECT_FALSE(connection->broken());
}

}  // namespace
