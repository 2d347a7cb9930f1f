// The Wayland display driver on real compositors: the screen it publishes in each pixel
// format the compositor offers, a lock that never writes a memory the compositor may
// still read, a lock bounded in time when the compositor holds every memory, pixels
// that survive the change from one memory to the next, and memories that take pages
// only for the rows used and are made only as the compositor's holding needs them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ddraw/failure_note.h"
#include "wayland/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/scoped_env.h"
#include "support/wayland_desktop.h"
#include "support/wayland_fake_compositor.h"
#include "wayland/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using testsupport::DirectDrawSession;
using testsupport::ReadLocked;
using testsupport::ScopedEnv;
using testsupport::WriteLocked;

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
        ScopedEnv format("SCANPANE_WAYLAND_FORMAT", c.setting);
        auto driver = MakeWaylandDriver();
        testing::internal::CaptureStderr();
        DirectDrawSession session(driver.get());
        const std::string said = testing::internal::GetCapturedStderr();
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
        EXPECT_EQ(desc.lPitch, LONG(desc.dwWidth * c.bits / 8));
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, c.red);
        EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, c.green);
        EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, c.blue);
    }
}

TEST_F(WaylandDriverTest, AFormatNamedWronglyIsRefusedWithALine)
{
    ScopedEnv format("SCANPANE_WAYLAND_FORMAT", "argb8888");
    auto driver = MakeWaylandDriver();
    testing::internal::CaptureStderr();
    DirectDrawSession session(driver.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(session.create_result, DDERR_INVALIDPARAMS);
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
        connection.surfaces().Update(wayland::ProgramSurface{surface_, r.left, r.top,
                                                             static_cast<unsigned>(r.right - r.left),
                                                             static_cast<unsigned>(r.bottom - r.top), true, 1});
    }
    ~UnshownSurface()
    {
        connection_.surfaces().Remove(surface_);
        wl_surface_destroy(surface_);
        connection_.Flush();
    }

private:
    wayland::Connection& connection_;
    wl_surface* surface_;
};

TEST_F(WaylandDriverTest, PixelsWrittenBeforeSurviveTheChangeToAnotherMemory)
{
    const RECT r{300, 200, 420, 280};
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    UnshownSurface surface(*connection, r);
    auto driver = MakeWaylandDriver();
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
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
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differ += (ReadLocked(desc, x, y) & 0xFFFFFFu) != pattern(x, y, 1);
    EXPECT_EQ(differ, 0);
    for (int x = 0; x < width; ++x) WriteLocked(desc, x, 0, pattern(x, 0, 2));
    ASSERT_EQ(session.Unlock(desc), DD_OK);
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differ += (ReadLocked(desc, x, y) & 0xFFFFFFu) != pattern(x, y, y == 0 ? 2 : 1);
    EXPECT_EQ(differ, 0);
    ASSERT_EQ(session.Unlock(desc), DD_OK);
}

// The device's screen-shaped memories mapped in this process, as address ranges: memfd
// mappings of a screen's rows and one more.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ScreenMemories(const DDSURFACEDESC& desc)
{
    const std::uintptr_t bytes = std::uintptr_t(desc.lPitch) * (desc.dwHeight + 1);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:scanpane-wayland") == std::string::npos) continue;
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2) continue;
        // A mapping is whole pages: the memory's bytes rounded up.
        if (end - start >= bytes && end - start < bytes + 4096) found.emplace_back(start, end);
    }
    return found;
}

// Bytes of pages the system gave the memory file behind a mapping; none where the
// kernel does not let this user open map_files (it takes CAP_SYS_ADMIN).
std::optional<std::size_t> PagesGiven(std::uintptr_t start, std::uintptr_t end)
{
    char path[80];
    std::snprintf(path, sizeof path, "/proc/self/map_files/%lx-%lx", static_cast<unsigned long>(start),
                  static_cast<unsigned long>(end));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    const bool ok = fstat(fd, &status) == 0;
    close(fd);
    if (!ok) return std::nullopt;
    return static_cast<std::size_t>(status.st_blocks) * 512;
}

TEST_F(WaylandDriverTest, EachMemoryTakesPagesOnlyForTheRowsLocksAndWindowsUse)
{
    const RECT window{100, 100, 300, 150};
    UnshownSurface surface(*connection, window);
    auto driver = MakeWaylandDriver();
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    DDSURFACEDESC desc;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(session.Lock(&window, desc), DD_OK);
        WriteLocked(desc, frame, 0, 0x123456);
        ASSERT_EQ(session.Unlock(desc), DD_OK);
    }
    // A lock far below the window, of rows no window shows.
    const RECT below{0, 600, 40, 610};
    ASSERT_EQ(session.Lock(&below, desc), DD_OK);
    WriteLocked(desc, 0, 0, 0x654321);
    ASSERT_EQ(session.Unlock(desc), DD_OK);
    // The compositor holds one buffer of a surface without a role: two memories do.
    const auto memories = ScreenMemories(desc);
    ASSERT_EQ(memories.size(), 2u);
    if (geteuid() != 0) GTEST_SKIP() << "the memories' files are for root to open";
    // The window's rows and the one its last row ends in, the lock's rows, pages rounded.
    const std::size_t pitch = std::size_t(desc.lPitch);
    const std::size_t used = (51 + 10) * pitch;
    for (const auto& [start, end] : memories) {
        const std::optional<std::size_t> given = PagesGiven(start, end);
        ASSERT_TRUE(given.has_value());
        EXPECT_GE(*given, used);
        EXPECT_LE(*given, used + 4 * 4096) << "pages for rows nothing used";
    }
}

TEST_F(WaylandDriverTest, ARectangleOffTheScreenIsInvalidParams)
{
    auto driver = MakeWaylandDriver();
    DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const LONG w = connection->screen_width();
    const RECT rects[] = {{-1, 0, 10, 10}, {w - 5, 0, w + 1, 10}, {0, 0, 0, 10}};
    for (const RECT& r : rects) {
        DDSURFACEDESC desc;
        EXPECT_EQ(session.Lock(&r, desc), DDERR_INVALIDPARAMS) << r.left << "," << r.top << "-" << r.right;
    }
}

// A compositor of the test's own that releases each buffer at once, or never: memories
// are made as the compositor's holding needs them, and no more than the most. The first
// frame shows a packed copy of the client area, which holds no memory.
struct HoldingCase {
    const char* name;
    std::vector<std::string> options;
    int most;              // memories the driver may make (0: its own default)
    int frames;            // locked, written and unlocked, each shown
    std::size_t memories;  // made by then
    HRESULT next;          // what the next lock gets, within the driver's wait
};

TEST(WaylandHoldingCompositor, MemoriesAreMadeAsTheCompositorHoldsBuffers)
{
    const HoldingCase cases[] = {
        {"releasing at once", {}, 0, 8, 2, DD_OK},
        {"holding every buffer", {"--hold-buffers"}, 0, 4, 3, DDERR_SURFACEBUSY},
        {"holding the one memory", {"--hold-buffers"}, 1, 2, 1, DDERR_SURFACEBUSY},
    };
    for (const HoldingCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeCompositor compositor(c.options);
        ASSERT_FALSE(compositor.socket().empty());
        const auto connection = wayland::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        const RECT r{10, 10, 60, 40};
        UnshownSurface surface(*connection, r);
        auto driver = c.most > 0 ? MakeWaylandDriver(c.most) : MakeWaylandDriver();
        DirectDrawSession session(driver.get());
        ASSERT_EQ(session.surface_result, DD_OK);
        DDSURFACEDESC desc;
        for (int frame = 0; frame < c.frames; ++frame) {
            ASSERT_EQ(session.Lock(&r, desc), DD_OK) << "frame " << frame;
            WriteLocked(desc, frame, 0, 0xABCDEF);
            ASSERT_EQ(session.Unlock(desc), DD_OK);
            // The commit, its release if any and its frame callback are all in.
            ASSERT_TRUE(connection->Roundtrip());
        }
        const DDSURFACEDESC shape = desc;
        EXPECT_EQ(ScreenMemories(shape).size(), c.memories);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(session.Lock(&r, desc), c.next);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the lock waited without end";
        if (c.next == DD_OK) {
            EXPECT_EQ(session.Unlock(desc), DD_OK);
        }
        EXPECT_EQ(ScreenMemories(shape).size(), c.memories) << "a memory beyond the most";
    }
}

}  // namespace
