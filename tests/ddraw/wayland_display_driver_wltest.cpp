// The Wayland display driver on real compositors: the screen it publishes in each pixel
// format the compositor offers, a lock that never writes a memory the compositor may
// still read, a lock bounded in time when the compositor holds every memory, and pixels
// that survive the change from one memory to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ddraw/failure_note.h"
#include "ddraw/wayland_display_driver.h"
#include "support/direct_draw_session.h"
#include "support/scoped_env.h"
#include "support/wayland_desktop.h"
#include "wayland/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using testsupport::DirectDrawSession;
using testsupport::ReadLocked;
using testsupport::ScopedEnv;
using testsupport::WriteLocked;

// Gives each test a desktop and the shared connection to its compositor. The tests use that
// connection to ask which formats are offered, to read the screen size and to list surfaces. A
// failed assertion in SetUp keeps the test body from running, so the bodies use connection without
// a null check.
class WaylandDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        desktop = testsupport::UseWaylandDesktop();
        ASSERT_FALSE(desktop.socket.empty());
        connection = wayland::Connection::Shared();
        ASSERT_NE(connection, nullptr) << "no compositor at " << desktop.socket;
    }

    testsupport::WaylandDesktop desktop;
    std::shared_ptr<wayland::Connection> connection;
};

struct FormatCase {
    // Value for the environment variable. The empty one must give the same screen as "xrgb8888",
    // the default.
    const char* setting;
    std::uint32_t shm;
    DWORD bits;
    DWORD red, green, blue;
};

TEST_F(WaylandDriverTest, PublishesTheScreenInEachFormatTheCompositorOffers)
{
    const FormatCase cases[] = {
        {"", WL_SHM_FORMAT_XRGB8888, 32, 0xFF0000, 0xFF00, 0xFF},
        {"xrgb8888", WL_SHM_FORMAT_XRGB8888, 32, 0xFF0000, 0xFF00, 0xFF},
        {"rgb565", WL_SHM_FORMAT_RGB565, 16, 0xF800, 0x07E0, 0x001F},
        {"xrgb2101010", WL_SHM_FORMAT_XRGB2101010, 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.setting);
        // Set before the driver is made and kept until the end of this turn of the loop, so the
        // driver and its session see the same format.
        ScopedEnv format("SCANPANE_WAYLAND_FORMAT", c.setting);
        auto driver = MakeWaylandDriver();
        testing::internal::CaptureStderr();
        DirectDrawSession session(driver.get());
        const std::string said = testing::internal::GetCapturedStderr();
        // The Wayland protocol expects XRGB8888 everywhere, so that format gets no way out here. A
        // compositor may lack the other two; creation must then fail, with the cause in the
        // failure note and nothing on stderr.
        if (c.shm != WL_SHM_FORMAT_XRGB8888 && !connection->Offers(c.shm)) {
            EXPECT_EQ(session.create_result, DDERR_INVALIDPARAMS);
            EXPECT_EQ(said, "");
            const std::string cause = ddraw::TakeFailureNote();
            EXPECT_NE(cause.find("does not offer"), std::string::npos) << cause;
            continue;
        }
        ASSERT_EQ(session.surface_result, DD_OK) << said;
        EXPECT_EQ(said, "");
        const DDSURFACEDESC desc = session.Describe();
        EXPECT_EQ(desc.dwWidth, DWORD(connection->screen_width()));
        EXPECT_EQ(desc.dwHeight, DWORD(connection->screen_height()));
        // Rows are expected without padding: a screen 1920 wide has a pitch of 1920 * 16 / 8 =
        // 3840 in rgb565 and 7680 in the 32-bit formats.
        EXPECT_EQ(desc.lPitch, LONG(desc.dwWidth * c.bits / 8));
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, c.red);
        EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, c.green);
        EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, c.blue);
    }
}

TEST_F(WaylandDriverTest, AFormatNamedWronglyIsRefusedWithALine)
{
    // A real Wayland format name, but not one of the three the setting accepts, so the refusal has
    // to come from the check of the name and not from what the compositor offers.
    ScopedEnv format("SCANPANE_WAYLAND_FORMAT", "argb8888");
    auto driver = MakeWaylandDriver();
    testing::internal::CaptureStderr();
    DirectDrawSession session(driver.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(session.create_result, DDERR_INVALIDPARAMS);
    // The message goes to the failure note, not to stderr, and quotes the rejected value beside
    // the accepted ones.
    const std::string cause = ddraw::TakeFailureNote();
    EXPECT_NE(cause.find("SCANPANE_WAYLAND_FORMAT must be xrgb8888, rgb565 or xrgb2101010, not \"argb8888\""),
              std::string::npos)
        << cause;
}

// A surface without a role, listed as a program surface: the compositor keeps the last
// buffer committed to it until another replaces it, and sends it no frame callbacks.
class UnshownSurface {
public:
    UnshownSurface(wayland::Connection& connection, const RECT& r) : connection_(connection)
    {
        surface_ = wl_compositor_create_surface(connection.compositor());
        // Listing the surface with its screen rectangle is what ties a lock of that rectangle to
        // it. Width and height are derived from the edges: 100 to 200 gives 100.
        connection.surfaces().Update(wayland::ProgramSurface{surface_, r.left, r.top,
                                                             static_cast<unsigned>(r.right - r.left),
                                                             static_cast<unsigned>(r.bottom - r.top), true, 1});
    }
    ~UnshownSurface()
    {
        // Taken off the list before it is destroyed, so the list never names a dead surface. The
        // destroy request is only queued, and Flush sends it.
        connection_.surfaces().Remove(surface_);
        wl_surface_destroy(surface_);
        connection_.Flush();
    }

private:
    // Not owned: the connection has to outlive this object. In these tests the fixture holds it
    // until after the test body.
    wayland::Connection& connection_;
    wl_surface* surface_;
};

TEST_F(WaylandDriverTest, ALockWhileTheCompositorHoldsEveryMemoryIsBusyWithinItsWait)
{
    const RECT r{100, 100, 200, 150};
    UnshownSurface surface(*connection, r);
    // A single memory: once it is committed there is no other to hand out. The session is declared
    // after the driver whose raw pointer it takes, so it is destroyed first.
    auto driver = MakeWaylandDriver(1);
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    DDSURFACEDESC desc;
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    ASSERT_EQ(session.Unlock(desc), DD_OK);   // committed: the compositor holds the one memory
    const auto start = std::chrono::steady_clock::now();
    // Nothing replaces the committed buffer, so the compositor has no reason to release it and the
    // lock must give up by itself.
    EXPECT_EQ(session.Lock(&r, desc), DDERR_SURFACEBUSY);
    const auto waited = std::chrono::steady_clock::now() - start;
    // A generous ceiling for a slow machine, not the length of the wait the driver is expected to
    // make.
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the lock waited without end";
}

TEST_F(WaylandDriverTest, PixelsWrittenBeforeSurviveTheChangeToAnotherMemory)
{
    const RECT r{300, 200, 420, 280};
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    UnshownSurface surface(*connection, r);
    auto driver = MakeWaylandDriver();
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    // The value depends on x, y and the seed, so shifted rows or old contents show up as
    // differences. Seeds 1 and 2 differ at each pixel: pattern(0, 0, 1) is 1 and pattern(0, 0, 2)
    // is 2. The mask drops the top byte, which carries no colour.
    auto pattern = [](int x, int y, std::uint32_t seed) {
        return ((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ seed) &
               0xFFFFFFu;
    };
    DDSURFACEDESC desc;
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) WriteLocked(desc, x, y, pattern(x, y, 1));
    const void* first = desc.lpSurface;
    ASSERT_EQ(session.Unlock(desc), DD_OK);

    // The compositor holds what was committed: the next lock is another memory, which
    // must hold the same pixels; so must the one after, written only in part.
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    EXPECT_NE(desc.lpSurface, first) << "a memory the compositor may read was handed out again";
    // Differences are counted and checked once, since a check for each of the 120 * 80 = 9600
    // pixels could flood the output.
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differ += (ReadLocked(desc, x, y) & 0xFFFFFFu) != pattern(x, y, 1);
    EXPECT_EQ(differ, 0);
    // Only row 0 gets the second seed. The next lock must then show that row as new and rows 1 to
    // 79 as first written, which fails if the driver carries over just the latest change or an
    // older picture.
    for (int x = 0; x < width; ++x) WriteLocked(desc, x, 0, pattern(x, 0, 2));
    ASSERT_EQ(session.Unlock(desc), DD_OK);
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differ += (ReadLocked(desc, x, y) & 0xFFFFFFu) != pattern(x, y, y == 0 ? 2 : 1);
    EXPECT_EQ(differ, 0);
    ASSERT_EQ(session.Unlock(desc), DD_OK);
}

TEST_F(WaylandDriverTest, ARectangleOffTheScreenIsInvalidParams)
{
    auto driver = MakeWaylandDriver();
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const LONG w = connection->screen_width();
    // One pixel past the left edge, one past the right, and an empty width. The right edge is
    // exclusive, so w itself would still be on the screen and w + 1 is the first value beyond it.
    const RECT rects[] = {{-1, 0, 10, 10}, {w - 5, 0, w + 1, 10}, {0, 0, 0, 10}};
    for (const RECT& r : rects) {
        DDSURFACEDESC desc;
        EXPECT_EQ(session.Lock(&r, desc), DDERR_INVALIDPARAMS) << r.left << "," << r.top << "-" << r.right;
    }
}

}  // namespace
