// The X11 driver's shared memory: a memfd the server maps where it takes one, no
// System V segment outliving the surface or the program, shared memory that cannot be had
// or that the server does not share taken as a reason for the next way, and a server
// that dies leaving nothing behind. Also: a present that the server rejects is an error.
#include <gtest/gtest.h>

#include <X11/Xlib-xcb.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/ipc_namespace_of.h"
#include "support/memfd_maps.h"
#include "support/private_ipc.h"
#include "support/private_xvfb.h"
#include "support/sysv_shm.h"
#include "support/transfer_names.h"
#include "support/written_bytes.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using testsupport::DirectDrawSession;

std::vector<testsupport::ShmEntry> OurSegments() { return testsupport::SegmentsCreatedBy(getpid()); }

std::size_t OurMemfdSegments() { return testsupport::MemfdSegmentMappings(getpid()).size(); }

// Draws a small pattern through a lock and checks, as another client, that it shows.
void ExpectLockedPixelsShow(DirectDrawSession& session, testsupport::XClient& client)
{
    const std::uint32_t mask = client.DepthMask();
    const RECT r{40, 30, 57, 41};
    DDSURFACEDESC desc;
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x)
            testsupport::WriteLocked(desc, x, y, static_cast<std::uint32_t>(x * 13 + y * 7 + 1));
    ASSERT_EQ(session.Unlock(desc), DD_OK);
    const testsupport::Pixels shown = client.Read(40, 30, 17, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(shown.at(40 + x, 30 + y), static_cast<std::uint32_t>(x * 13 + y * 7 + 1) & mask) << x << "," << y;
}

// A file-size limit (ulimit -f) far below the screen's memory while it lives: a memfd
// cannot grow to it (and trying would end the program with SIGXFSZ).
class FileSizeLimited {
public:
    FileSizeLimited()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimited() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimited(const FileSizeLimited&) = delete;
    FileSizeLimited& operator=(const FileSizeLimited&) = delete;

private:
    rlimit saved_{};
};

struct WayCase {
    ddraw::X11Transfer fastest;
    std::size_t segments;  // screen-sized segments the way uses
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.segments << " segments"; }

class X11SharedMemory : public testing::TestWithParam<WayCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
    }

    std::unique_ptr<testsupport::XClient> client;
    std::shared_ptr<x11::Connection> connection;
};

TEST_P(X11SharedMemory, MemfdsTheServerMapsAndNoSystemVSegment)
{
    ASSERT_EQ(Describe(OurSegments()), "");
    auto driver = ddraw::MakeX11Driver(GetParam().fastest);
    {
        DirectDrawSession session(driver.get());
        ASSERT_EQ(session.surface_result, DD_OK);
        ExpectLockedPixelsShow(session, *client);
        EXPECT_EQ(OurMemfdSegments(), GetParam().segments);
        EXPECT_EQ(testsupport::MemfdSegmentMappings(testsupport::XvfbServerPid()).size(), GetParam().segments);
        EXPECT_EQ(Describe(OurSegments()), "");
    }
    EXPECT_EQ(OurMemfdSegments(), 0u);
    EXPECT_TRUE(testsupport::MemfdSegmentMappings(testsupport::XvfbServerPid()).empty());
}

// Where no memfd can be had, System V segments: marked for removal while both sides hold
// them, so that none outlives the surface.
TEST_P(X11SharedMemory, WithoutMemfdSystemVSegmentsMarkedForRemovalWhileHeld)
{
    ASSERT_EQ(Describe(OurSegments()), "");
    auto driver = ddraw::MakeX11Driver(GetParam().fastest);
    {
        std::unique_ptr<DirectDrawSession> session;
        {
            FileSizeLimited limited;
            session = std::make_unique<DirectDrawSession>(driver.get());
        }
        ASSERT_EQ(session->surface_result, DD_OK);
        ExpectLockedPixelsShow(*session, *client);
        EXPECT_EQ(OurMemfdSegments(), 0u);
        const auto segments = OurSegments();
        EXPECT_EQ(segments.size(), GetParam().segments) << Describe(segments);
        for (const auto& segment : segments) {
            EXPECT_EQ(segment.mode & SHM_DEST, unsigned{SHM_DEST}) << "segment " << segment.id;
            EXPECT_EQ(segment.mode & 0777, 0600u) << "segment " << segment.id;
            EXPECT_EQ(segment.attached, 2u) << "segment " << segment.id;
        }
    }
    EXPECT_EQ(Describe(OurSegments()), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, X11SharedMemory,
                         testing::Values(WayCase{ddraw::X11Transfer::SharedPixmap, 1},
                                         WayCase{ddraw::X11Transfer::SharedImage, 2},
                                         WayCase{ddraw::X11Transfer::Plain, 0}),
                         [](const testing::TestParamInfo<WayCase>& info) {
                             return std::to_string(info.param.segments) + "Segments";
                         });

TEST(X11NoSharedMemory, ClientMemoryAndNothingShared)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
    DirectDrawSession session;
    ASSERT_EQ(session.surface_result, DD_OK);
    ExpectLockedPixelsShow(session, client);
    EXPECT_EQ(OurMemfdSegments(), 0u);
    EXPECT_EQ(Describe(OurSegments()), "");
}

// In an IPC namespace of its own the process's System V segments are invisible to the
// server and its limits are its own; with no memfd to be had either, the surface still
// works, by the plain way, with nothing on stderr and nothing left.
struct ScarceCase {
    const char* name;
    testsupport::KernelSettings settings;
    bool file_size_limited;  // so that no memfd can be had
    std::size_t memfd_segments;
};

void PrintTo(const ScarceCase& c, std::ostream* out) { *out << c.name; }

class X11SharedMemoryScarce : public testing::TestWithParam<ScarceCase> {};

TEST_P(X11SharedMemoryScarce, SurfaceWorksByTheNextWay)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    if (!testsupport::InPrivateIpcNamespace(GetParam().settings)) return;
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    testing::internal::CaptureStderr();
    {
        std::unique_ptr<DirectDrawSession> session;
        if (GetParam().file_size_limited) {
            FileSizeLimited limited;
            session = std::make_unique<DirectDrawSession>();
        } else {
            session = std::make_unique<DirectDrawSession>();
        }
        ASSERT_EQ(session->surface_result, DD_OK);
        EXPECT_EQ(OurMemfdSegments(), GetParam().memfd_segments);
        EXPECT_EQ(Describe(testsupport::AllSegments()), "");
        ExpectLockedPixelsShow(*session, client);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Describe(testsupport::AllSegments()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, X11SharedMemoryScarce,
                         testing::Values(ScarceCase{"OwnNamespaceKeepsMemfd", {{"shm_next_id", "123456789"}}, false, 1},
                                         ScarceCase{"LowShmmaxKeepsMemfd", {{"shmmax", "4096"}}, false, 1},
                                         ScarceCase{
                                             "OwnNamespaceWithoutMemfd", {{"shm_next_id", "123456789"}}, true, 0},
                                         ScarceCase{"LowShmmaxWithoutMemfd", {{"shmmax", "4096"}}, true, 0},
                                         ScarceCase{"ShmmniUsedUpWithoutMemfd", {{"shmmni", "0"}}, true, 0}),
                         [](const testing::TestParamInfo<ScarceCase>& info) { return info.param.name; });

using testsupport::WrittenBytes;

// A server that offers MIT-SHM but cannot see the program's memory makes the surface
// fall back to the socket: parts are then priced by their bytes, as where no MIT-SHM is
// offered at all, so a frame that clears its rectangle and moves a few dots sends those
// pixels, not the blocks around them that a shared copy would be priced at.
TEST(X11SharedMemoryUnseen, TheSocketWaysPartsArePricedByTheirBytes)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    if (!testsupport::InPrivateIpcNamespace({{"shm_next_id", "123456789"}})) return;
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
    std::unique_ptr<DirectDrawSession> session;
    {
        FileSizeLimited limited;  // no memfd either
        session = std::make_unique<DirectDrawSession>();
    }
    ASSERT_EQ(session->surface_result, DD_OK);
    ASSERT_EQ(OurMemfdSegments(), 0u);
    constexpr RECT kRect{100, 60, 100 + 366, 60 + 270};
    for (int frame = 0; frame < 4; ++frame) {
        DDSURFACEDESC desc;
        ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
        for (int y = 0; y < kRect.bottom - kRect.top; ++y)
            for (int x = 0; x < kRect.right - kRect.left; ++x) testsupport::WriteLocked(desc, x, y, 0);
        for (int k = 0; k < 32; ++k)
            testsupport::WriteLocked(desc, (k * 11 + frame * 3) % 366, (k * 8 + frame * 5) % 270, 1);
        const std::uint64_t before = WrittenBytes();
        ASSERT_EQ(session->Unlock(desc), DD_OK);
        if (frame >= 2) {
            EXPECT_LT(WrittenBytes() - before, 4096u) << "frame " << frame;
        }
    }
}

// The server in an IPC namespace of its own holds a segment whose id is the one our
// namespace gives our next segment: the server's attach of that id succeeds on its own
// segment. The surface must neither use nor write it, and must show what is drawn.
constexpr int kCollidingId = 4242;
constexpr unsigned char kTheirs = 0x5A;

class X11SharedMemoryCollision : public testing::TestWithParam<bool> {};

TEST_P(X11SharedMemoryCollision, AnotherProgramsSegmentIsNeverUsed)
{
    const bool file_size_limited = GetParam();
    if (!testsupport::InPrivateIpcNamespace({{"shm_next_id", std::to_string(kCollidingId)}})) return;
    testsupport::PrivateXvfb server("640x480x24", true);
    ASSERT_FALSE(server.display().empty());
    // As large as the screen's memory, so that the server would take it for ours.
    ASSERT_EQ(testsupport::MakeSegmentIn(server.pid(), kCollidingId, 640 * 480 * 4, kTheirs), kCollidingId);
    setenv("DISPLAY", server.display().c_str(), 1);
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    testing::internal::CaptureStderr();
    {
        std::unique_ptr<DirectDrawSession> session;
        if (file_size_limited) {
            FileSizeLimited limited;
            session = std::make_unique<DirectDrawSession>();
        } else {
            session = std::make_unique<DirectDrawSession>();
        }
        ASSERT_EQ(session->surface_result, DD_OK);
        EXPECT_EQ(OurMemfdSegments(), file_size_limited ? 0u : 1u);
        ExpectLockedPixelsShow(*session, client);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (file_size_limited) {
        // The collision was real: the server did attach its segment of our id.
        EXPECT_EQ(testsupport::SegmentLastUserIn(server.pid(), kCollidingId), server.pid());
    }
    EXPECT_EQ(testsupport::SegmentAttachmentsIn(server.pid(), kCollidingId), 0);
    EXPECT_EQ(testsupport::SegmentHoldsIn(server.pid(), kCollidingId, kTheirs), 1);
    EXPECT_EQ(Describe(testsupport::AllSegments()), "");
}

INSTANTIATE_TEST_SUITE_P(Memfd, X11SharedMemoryCollision, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FileSizeLimited" : "Available";
                         });

// Another client frees the driver's resources (any client may free any resource it can
// name): the move they fail is made again with everything made anew, the memory's pixels
// carried over, so the unlock still shows them and the next lock reads the screen.
struct Freeing {
    const char* name;
    bool gcs;
    bool pixmaps;
    bool segments;
};

using FreeingParam = std::tuple<ddraw::X11Transfer, Freeing>;

class X11ResourcesFreed : public testing::TestWithParam<FreeingParam> {};

TEST_P(X11ResourcesFreed, TheDriverMakesThemAgainAndNothingIsLost)
{
    const auto& [way, freeing] = GetParam();
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    // Ids are handed out in order: those between the two are the driver's. Xlib has the
    // next id ready only after a request.
    XSync(display, False);
    const XID first = XAllocID(display);
    auto driver = ddraw::MakeX11Driver(way, ddraw::X11Present::Root);
    DirectDrawSession session(driver.get());
    XSync(display, False);
    const XID last = XAllocID(display);
    ASSERT_EQ(session.surface_result, DD_OK);
    testsupport::XClient other;
    const std::uint32_t mask = other.DepthMask();
    const RECT r{10, 10, 30, 20};
    auto paint = [&](const DDSURFACEDESC& desc, std::uint32_t value) {
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) testsupport::WriteLocked(desc, x, y, value & mask);
    };

    for (int round = 0; round < 2; ++round) {  // and once more: no move fails for good
        SCOPED_TRACE("round " + std::to_string(round));
        DDSURFACEDESC desc;
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        const std::uint32_t colour = 0x5A3C1E + 0x010203u * static_cast<std::uint32_t>(round);
        paint(desc, colour);

        xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(xcb), 0);
        for (XID id = first + 1; id < last; ++id) {
            if (freeing.gcs) xcb_free_gc(xcb, static_cast<xcb_gcontext_t>(id));
            if (freeing.pixmaps) xcb_free_pixmap(xcb, static_cast<xcb_pixmap_t>(id));
            if (freeing.segments) xcb_shm_detach(xcb, static_cast<xcb_shm_seg_t>(id));
        }
        std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
        xcb_disconnect(xcb);

        EXPECT_EQ(session.Unlock(desc), DD_OK);
        EXPECT_EQ(other.Read(r.left, r.top, 20, 10).at(29, 19), colour & mask);
        // Another program's drawing is read by the next lock, through whatever was made anew.
        other.FillRoot(r.left, r.top, 20, 10, 0x102030u & mask);
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        EXPECT_EQ(testsupport::ReadLocked(desc, 19, 9) & mask, 0x102030u & mask);
        EXPECT_EQ(session.Unlock(desc), DD_OK);
    }
}

const Freeing kFreeings[] = {
    {"GraphicsContexts", true, false, false},
    {"Pixmaps", false, true, false},
    {"SharedSegments", false, false, true},
    {"All", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Ways, X11ResourcesFreed,
                         testing::Combine(testing::Values(ddraw::X11Transfer::SharedPixmap,
                                                          ddraw::X11Transfer::SharedImage, ddraw::X11Transfer::Plain),
                                          testing::ValuesIn(kFreeings)),
                         [](const testing::TestParamInfo<FreeingParam>& info) {
                             return std::string(ddraw::WayName(std::get<0>(info.param))) + std::get<1>(info.param).name;
                         });

// A surface on a private server of its own, which the test then kills.
class X11DeadServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<testsupport::PrivateXvfb>("320x240x24");
        ASSERT_FALSE(server_->display().empty());
        setenv("DISPLAY", server_->display().c_str(), 1);
        session_ = std::make_unique<DirectDrawSession>();
        ASSERT_EQ(session_->surface_result, DD_OK);
    }

    testsupport::PrivateXvfb& server() { return *server_; }
    DirectDrawSession& session() { return *session_; }

    const RECT r{10, 10, 20, 20};
    DDSURFACEDESC desc{};

private:
    std::unique_ptr<testsupport::PrivateXvfb> server_;
    std::unique_ptr<DirectDrawSession> session_;
};

TEST_F(X11DeadServer, LockAfterTheServerDiesIsSurfaceLostAndNothingIsLeft)
{
    ASSERT_EQ(session().Lock(&r, desc), DD_OK);
    ASSERT_EQ(session().Unlock(desc), DD_OK);
    ASSERT_EQ(OurMemfdSegments(), 1u);

    server().Kill();
    testing::internal::CaptureStderr();
    EXPECT_EQ(session().Lock(&r, desc), DDERR_SURFACELOST);
    EXPECT_EQ(session().Lock(&r, desc), DDERR_SURFACELOST);
    session().Release();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(OurMemfdSegments(), 0u);
    EXPECT_EQ(Describe(OurSegments()), "");
}

TEST_F(X11DeadServer, UnlockAfterTheServerDiesGivesTheLockBack)
{
    ASSERT_EQ(session().Lock(&r, desc), DD_OK);
    server().Kill();
    testing::internal::CaptureStderr();
    session().Unlock(desc);  // the screen is gone; what matters is that nothing breaks
    EXPECT_EQ(session().Lock(&r, desc), DDERR_SURFACELOST);
    session().Release();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(OurMemfdSegments(), 0u);
    EXPECT_EQ(Describe(OurSegments()), "");
}

}  // namespace
