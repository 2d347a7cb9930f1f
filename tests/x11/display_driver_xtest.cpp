// The X11 display driver on real servers, through the display library's public calls:
// the format the server reports, pixels to and from the screen by every transfer way,
// windows beneath the rectangle, refused rectangles and a screen that changes size.
#include <gtest/gtest.h>

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using testsupport::DirectDrawSession;
using testsupport::ReadLocked;
using testsupport::WriteLocked;

// A pixel value that differs from its neighbours in every channel.
std::uint32_t Pattern(int x, int y)
{
    // The casts come before the multiplications so that they wrap as unsigned 32-bit values
    // instead of overflowing a signed int. The result uses all 32 bits, so callers mask it to the
    // screen's depth before comparing: Pattern(1, 0) is 0x9E3779B1 ^ 0xA5C3E1 = 0x9E92BA50, which
    // a 24-bit mask turns into 0x92BA50.
    return (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ 0xA5C3E1u;
}

// Holds a second connection to the server, apart from the driver's. What the driver reports or
// draws is judged by what this client sees, so the driver is not checked against its own answers.
class X11Screen : public testing::Test {
protected:
    void SetUp() override
    {
        // A display has to be in place before the client is opened; an empty name ends the setup
        // here.
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        facts = client->Facts();
        // Bits of a pixel above the screen's depth carry no colour, so values are cut to this mask
        // before they are compared.
        mask = client->DepthMask();
    }

    std::unique_ptr<testsupport::XClient> client;
    testsupport::ScreenFacts facts;
    std::uint32_t mask = 0;
};

TEST_F(X11Screen, PublishesTheFormatPitchAndSizeTheServerReports)
{
    DirectDrawSession session;
    ASSERT_EQ(session.create_result, DD_OK);
    ASSERT_EQ(session.surface_result, DD_OK);
    const DDSURFACEDESC desc = session.Describe();
    EXPECT_EQ(desc.dwWidth, static_cast<DWORD>(facts.width));
    EXPECT_EQ(desc.dwHeight, static_cast<DWORD>(facts.height));
    // The server's own line length is the reference, not width times pixel size, because X may pad
    // scanlines.
    EXPECT_EQ(desc.lPitch, facts.bytes_per_line);
    const DDPIXELFORMAT& format = desc.ddpfPixelFormat;
    EXPECT_EQ(format.dwRGBBitCount, static_cast<DWORD>(facts.bits_per_pixel));

    // Starts null so that the TrueColor branch can tell that a failed GetPalette left no pointer
    // behind.
    IDirectDrawPalette* palette = nullptr;
    const HRESULT palette_result = session.surface->GetPalette(&palette);
    if (facts.visual_class == PseudoColor) {
        EXPECT_EQ(format.dwFlags & DDPF_PALETTEINDEXED8, DDPF_PALETTEINDEXED8);
        // The three masks ORed together give zero just when all of them are zero, as an indexed
        // format requires.
        EXPECT_EQ(format.dwRBitMask | format.dwGBitMask | format.dwBBitMask, 0u);
        EXPECT_EQ(palette_result, DD_OK);
        ASSERT_NE(palette, nullptr);
        // Gives back the reference that GetPalette handed out; the assertion above keeps a null
        // pointer from being called.
        palette->Release();
    } else {
        // Screens of other visual classes end the test here, since the channel masks below
        // describe direct RGB pixels.
        ASSERT_EQ(facts.visual_class, TrueColor);
        EXPECT_EQ(format.dwFlags & DDPF_RGB, DDPF_RGB);
        EXPECT_EQ(format.dwRBitMask, facts.red_mask);
        EXPECT_EQ(format.dwGBitMask, facts.green_mask);
        EXPECT_EQ(format.dwBBitMask, facts.blue_mask);
        EXPECT_NE(palette_result, DD_OK);
        EXPECT_EQ(palette, nullptr);
    }
}

TEST_F(X11Screen, NoDisplayMeansNoDirectDrawObject)
{
    // The last argument makes setenv replace a DISPLAY that is already set. The fixture's client
    // keeps its open connection, so just the driver's new attempt fails.
    setenv("DISPLAY", ":32123", 1);  // nothing listens there
    IDirectDraw* object = nullptr;
    EXPECT_NE(DirectDrawCreate(nullptr, &object, nullptr), DD_OK);
    EXPECT_EQ(object, nullptr);
}

// The same behaviours by each way of moving pixels; a server without MIT-SHM serves
// every one of them through plain requests.
class X11Transfers : public X11Screen, public testing::WithParamInterface<ddraw::X11Transfer> {
protected:
    void SetUp() override
    {
        X11Screen::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the setup would go on to build a driver and session with no usable display.
        if (HasFatalFailure()) return;
        driver = ddraw::MakeX11Driver(GetParam());
        session = std::make_unique<DirectDrawSession>(driver.get());
        ASSERT_EQ(session->create_result, DD_OK);
        ASSERT_EQ(session->surface_result, DD_OK);
    }
    // The session was given a bare pointer to the driver, so it goes first. The declaration order
    // below gives the same sequence when the members are destroyed.
    void TearDown() override { session.reset(); }

    std::unique_ptr<ddraw::DisplayDriver> driver;
    std::unique_ptr<DirectDrawSession> session;
};

struct Area {
    const char* name;
    // Screen coordinates; a negative one counts back from the far edge (-1 is the edge).
    int left, top, right, bottom;
};

RECT Resolve(const Area& area, int width, int height)
{
    // Right and bottom are exclusive, so -1 has to become the width itself, one past the last
    // column. On a 1024 x 768 screen the area {-2, -2, -1, -1} becomes {1023, 767, 1024, 768}, a
    // single pixel.
    auto x = [&](int v) { return v < 0 ? width + v + 1 : v; };
    auto y = [&](int v) { return v < 0 ? height + v + 1 : v; };
    return RECT{x(area.left), y(area.top), x(area.right), y(area.bottom)};
}

TEST_P(X11Transfers, WrittenPixelsShowAtUnlockExactlyInsideTheRectangle)
{
    // The first rectangle starts at odd coordinates and is 101 by 55 pixels, so its edges do not
    // fall on word boundaries at the smaller pixel sizes. The band runs from height - 5 to height,
    // which is five full rows.
    const Area areas[] = {
        {"odd inner rectangle", 37, 23, 138, 78},
        {"one pixel at the bottom-right corner", -2, -2, -1, -1},
        {"full-width band at the bottom", 0, -6, -1, -1},
        {"whole screen", 0, 0, -1, -1},
    };
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        const RECT r = Resolve(area, facts.width, facts.height);
        // A frame of untouched pixels around the rectangle, where the screen has one.
        const int x0 = std::max(0, int{r.left} - 2);
        const int y0 = std::max(0, int{r.top} - 2);
        const int x1 = std::min(facts.width, int{r.right} + 2);
        const int y1 = std::min(facts.height, int{r.bottom} + 2);
        client->FillRoot(x0, y0, x1 - x0, y1 - y0, 0x5A5A5A5Au & mask);
        // The baseline is read back rather than assumed, so outside pixels are compared with what
        // the server really held before the lock.
        const testsupport::Pixels before = client->Read(x0, y0, x1 - x0, y1 - y0);

        DDSURFACEDESC desc;
        ASSERT_EQ(session->Lock(&r, desc), DD_OK);
        // Locked memory is addressed from the rectangle's own corner, while the pattern uses
        // screen coordinates. A rectangle presented at a shifted place therefore shows wrong
        // values.
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x)
                WriteLocked(desc, x, y, Pattern(int{r.left} + x, int{r.top} + y));
        // Nothing shows before the unlock.
        EXPECT_EQ(client->Read(x0, y0, x1 - x0, y1 - y0).values, before.values);
        ASSERT_EQ(session->Unlock(desc), DD_OK);

        const testsupport::Pixels after = client->Read(x0, y0, x1 - x0, y1 - y0);
        int wrong = 0;
        // Both loops stop after five wrong pixels, so a failed transfer does not print a line for
        // the whole area.
        for (int y = y0; y < y1 && wrong < 5; ++y) {
            for (int x = x0; x < x1 && wrong < 5; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const std::uint32_t expected = inside ? Pattern(x, y) & mask : before.at(x, y);
                if (after.at(x, y) != expected) {
                    ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " inside" : " outside") << ": 0x"
                                  << std::hex << after.at(x, y) << ", expected 0x" << expected;
                    ++wrong;
                }
            }
        }
    }
}

TEST_P(X11Transfers, LockReadsWhatTheScreenShowsAndUnlockDrawsOverWindows)
{
    const std::uint32_t beneath = 0x3C3C3C3Cu & mask;
    const std::uint32_t window_colour = 0x96969696u & mask;
    // The root is filled first and the window mapped on top. The fill covers 150..400 by 100..300,
    // more than the locked rectangle, so the pixels around the window have a known colour too.
    client->FillRoot(150, 100, 250, 200, beneath);
    client->ShowWindow(200, 150, 120, 80, window_colour);

    const RECT r{180, 140, 341, 241};  // part window, part root
    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&r, desc), DD_OK);
    int wrong = 0;
    for (int y = r.top; y < r.bottom && wrong < 5; ++y) {
        for (int x = r.left; x < r.right && wrong < 5; ++x) {
            // The window's extent from ShowWindow as half-open ranges: 200 + 120 = 320 and 150 +
            // 80 = 230. The locked rectangle reaches past it on all four sides.
            const bool in_window = x >= 200 && x < 320 && y >= 150 && y < 230;
            const std::uint32_t expected = in_window ? window_colour : beneath;
            const std::uint32_t got = ReadLocked(desc, x - r.left, y - r.top) & mask;
            if (got != expected) {
                ADD_FAILURE() << "locked pixel " << x << "," << y << ": 0x" << std::hex << got << ", expected 0x"
                              << expected;
                ++wrong;
            }
        }
    }
    // The window's part is overwritten as well. The check after the unlock therefore has no window
    // case: the pattern must cover window and root alike.
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) WriteLocked(desc, x, y, Pattern(int{r.left} + x, int{r.top} + y));
    ASSERT_EQ(session->Unlock(desc), DD_OK);

    const testsupport::Pixels shown = client->Read(r.left, r.top, r.right - r.left, r.bottom - r.top);
    wrong = 0;
    for (int y = r.top; y < r.bottom && wrong < 5; ++y) {
        for (int x = r.left; x < r.right && wrong < 5; ++x) {
            if (shown.at(x, y) != (Pattern(x, y) & mask)) {
                ADD_FAILURE() << "shown pixel " << x << "," << y << ": 0x" << std::hex << shown.at(x, y)
                              << ", expected 0x" << (Pattern(x, y) & mask);
                ++wrong;
            }
        }
    }
}

TEST_P(X11Transfers, DisjointLocksHeldTogetherKeepEachOthersPixels)
{
    client->FillRoot(0, 0, 300, 100, 0x11111111u & mask);
    const RECT left{10, 10, 60, 60};
    // Right edges are exclusive, so column 60 belongs to this rectangle alone and the two locks do
    // not overlap.
    const RECT right{60, 10, 110, 60};  // same rows, touching it on the right
    DDSURFACEDESC a;
    DDSURFACEDESC b;
    ASSERT_EQ(session->Lock(&left, a), DD_OK);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) WriteLocked(a, x, y, Pattern(x, y));
    // Fetching the second rectangle must not overwrite what was written into the first.
    ASSERT_EQ(session->Lock(&right, b), DD_OK);
    // The pattern is shifted by 50 both ways, so these values are not the ones the left rectangle
    // holds at the same offsets and a mix-up of the two shows.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) WriteLocked(b, x, y, Pattern(x + 50, y + 50));
    // Neither present may reach into the other's first or last column.
    ASSERT_EQ(session->Unlock(a), DD_OK);
    // The first unlock presents while this second rectangle is still locked and already written;
    // this one then presents beside pixels that are on the screen.
    ASSERT_EQ(session->Unlock(b), DD_OK);
    const testsupport::Pixels shown = client->Read(10, 10, 100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            ASSERT_EQ(shown.at(10 + x, 10 + y), Pattern(x, y) & mask) << x << "," << y;
            ASSERT_EQ(shown.at(60 + x, 10 + y), Pattern(x + 50, y + 50) & mask) << 50 + x << "," << y;
        }
}

TEST_P(X11Transfers, OverlappingSecondLockIsBusyUntilTheFirstIsGivenBack)
{
    const RECT first{100, 100, 200, 200};
    // Shares just the pixel 199,199 with the first rectangle, whose exclusive edge is 200. One
    // common pixel is enough to be refused.
    const RECT second{199, 199, 300, 300};
    DDSURFACEDESC a;
    DDSURFACEDESC b;
    ASSERT_EQ(session->Lock(&first, a), DD_OK);
    EXPECT_EQ(session->Lock(&second, b), DDERR_SURFACEBUSY);
    ASSERT_EQ(session->Unlock(a), DD_OK);
    // The same request now succeeds, which also shows that the refused attempt left no lock
    // behind.
    ASSERT_EQ(session->Lock(&second, b), DD_OK);
    EXPECT_EQ(session->Unlock(b), DD_OK);
}

TEST_P(X11Transfers, RectanglesOffTheScreenAreRefusedWithoutAnXError)
{
    const LONG w = facts.width;
    const LONG h = facts.height;
    // The first four overrun an edge by one pixel, which catches a bounds check that is off by
    // one.
    const RECT refused[] = {
        {w - 10, 0, w + 1, 10},  // past the right edge
        {0, h - 10, 10, h + 1},  // past the bottom
        {-1, 0, 10, 10},         // left of the screen
        {0, -1, 10, 10},         // above it
        {w, h, w + 10, h + 10},  // wholly outside
        {10, 10, 10, 20},        // empty
        {20, 20, 10, 10},        // inverted
    };
    // Capturing spans the surface calls and the direct device calls, so a message printed to
    // stderr by either makes the comparison below fail.
    testing::internal::CaptureStderr();
    for (const RECT& r : refused) {
        DDSURFACEDESC desc;
        EXPECT_EQ(session->Lock(&r, desc), DDERR_INVALIDPARAMS)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // The device refuses them too when asked directly, before the server sees them.
    std::unique_ptr<ddraw::DisplayDevice> device;
    // A second device from the same driver, opened beside the session's, reaches Fetch and Present
    // without the surface's own checks in front.
    ASSERT_EQ(driver->Open(device), DD_OK);
    ASSERT_EQ(device->OpenPrimary(), DD_OK);
    for (const RECT& r : refused) {
        RECT written{};
        EXPECT_EQ(device->Fetch(r, written), DDERR_INVALIDPARAMS);
        EXPECT_EQ(device->Present({r}), DDERR_INVALIDPARAMS);
    }
    // Closed before the captured text is read, so output from closing the device counts too.
    device.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    DDSURFACEDESC desc;
    // Ends exactly at the screen's edges, which is still valid, and shows that the surface works
    // after the refusals.
    const RECT fine{w - 10, h - 10, w, h};
    ASSERT_EQ(session->Lock(&fine, desc), DD_OK);
    EXPECT_EQ(session->Unlock(desc), DD_OK);
}

INSTANTIATE_TEST_SUITE_P(Ways, X11Transfers,
                         testing::Values(ddraw::X11Transfer::SharedPixmap, ddraw::X11Transfer::SharedImage,
                                         ddraw::X11Transfer::Plain),
                         testsupport::TransferTestName);

// A screen-change notification as the server sends it, for the shared connection.
XEvent ScreenChange(Display* display, Window root, int width, int height)
{
    int event_base = 0;
    int error_base = 0;
    EXPECT_TRUE(XRRQueryExtension(display, &event_base, &error_base));
    XRRScreenChangeNotifyEvent change{};
    // Extension event numbers are handed out by the server at run time, so the type is the queried
    // base plus the RandR offset.
    change.type = event_base + RRScreenChangeNotify;
    change.display = display;
    change.window = root;
    change.root = root;
    change.width = width;
    change.height = height;
    XEvent event{};
    // XEvent is a union large enough for extension events. Copying the bytes into a zeroed one
    // leaves the rest defined and avoids a pointer cast between the types.
    std::memcpy(&event, &change, sizeof change);
    return event;
}

TEST_F(X11Screen, ScreenOfAnotherSizeLosesTheSurfaceForGood)
{
    DirectDrawSession session;
    ASSERT_EQ(session.surface_result, DD_OK);
    // Notifications are handed to Dispatch directly, so the server's real size stays the same
    // throughout and just the reported size varies.
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    const RECT r{0, 0, 10, 10};
    DDSURFACEDESC desc;

    // The same size again, or another screen's change, loses nothing.
    connection->Dispatch(ScreenChange(connection->display(), connection->root(), facts.width, facts.height));
    connection->Dispatch(ScreenChange(connection->display(), connection->root() + 1, 640, 480));
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    ASSERT_EQ(session.Unlock(desc), DD_OK);

    // One row less is already another size. The rectangle 0,0 to 10,10 fits both sizes, so the
    // refusal below comes from the lost surface, not from the bounds.
    connection->Dispatch(ScreenChange(connection->display(), connection->root(), facts.width, facts.height - 1));
    EXPECT_EQ(session.Lock(&r, desc), DDERR_SURFACELOST);
    // Back to the old size: the memory was made for a screen that is gone.
    connection->Dispatch(ScreenChange(connection->display(), connection->root(), facts.width, facts.height));
    EXPECT_EQ(session.Lock(&r, desc), DDERR_SURFACELOST);
}

}  // namespace
