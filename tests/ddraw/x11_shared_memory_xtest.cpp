// The X11 driver's shared memory: no segment outlives the surface or the program, an
// attach the server refuses falls back to plain requests, a system without shared
// memory to give is reported, and a server that dies leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "ddraw/x11_display_driver.h"
#include "support/direct_draw_session.h"
#include "support/private_ipc.h"
#include "support/private_xvfb.h"
#include "support/sysv_shm.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"

namespace {

using testsupport::DirectDrawSession;

std::vector<testsupport::ShmEntry> OurSegments()
{
    return testsupport::SegmentsCreatedBy(getpid());
}

std::string Describe(const std::vector<testsupport::ShmEntry>& segments)
{
    std::string text;
    for (const auto& s : segments)
        text += "segment " + std::to_string(s.id) + " mode " + std::to_string(s.mode) + " size " +
                std::to_string(s.size) + " attached " + std::to_string(s.attached) + "\n";
    return text;
}

bool ServerHasShm()
{
    return testsupport::XvfbServerName() != "noshm24";
}

// Draws a small pattern through a lock and checks it on the screen.
void ExpectLockedPixelsShow(DirectDrawSession& session)
{
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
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
            ASSERT_EQ(shown.at(40 + x, 30 + y), static_cast<std::uint32_t>(x * 13 + y * 7 + 1) & mask)
                << x << "," << y;
}

struct SegmentCase {
    ddraw::X11Transfer fastest;
    std::size_t segments;   // on a server with MIT-SHM
};

void PrintTo(const SegmentCase& c, std::ostream* out)
{
    *out << c.segments << " segments";
}

class X11SharedMemory : public testing::TestWithParam<SegmentCase> {
protected:
    void SetUp() override { ASSERT_FALSE(testsupport::UseXvfbDisplay().empty()); }
};

TEST_P(X11SharedMemory, SegmentsAreMarkedForRemovalWhileHeldAndGoneAfterRelease)
{
    ASSERT_EQ(Describe(OurSegments()), "");
    auto driver = ddraw::MakeX11Driver(GetParam().fastest);
    {
        DirectDrawSession session(driver.get());
        ASSERT_EQ(session.surface_result, DD_OK);
        ExpectLockedPixelsShow(session);
        const auto segments = OurSegments();
        EXPECT_EQ(segments.size(), ServerHasShm() ? GetParam().segments : 0u);
        for (const auto& segment : segments) {
            // Marked for removal, so the kernel frees it when both sides let go, and
            // held by us and by the server.
            EXPECT_EQ(segment.mode & SHM_DEST, unsigned{SHM_DEST}) << "segment " << segment.id;
            EXPECT_EQ(segment.mode & 0777, 0600u) << "segment " << segment.id;
            EXPECT_EQ(segment.attached, 2u) << "segment " << segment.id;
        }
    }
    EXPECT_EQ(Describe(OurSegments()), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, X11SharedMemory,
                         testing::Values(SegmentCase{ddraw::X11Transfer::SharedPixmap, 1},
                                         SegmentCase{ddraw::X11Transfer::SharedImage, 2},
                                         SegmentCase{ddraw::X11Transfer::Plain, 0}),
                         [](const testing::TestParamInfo<SegmentCase>& info) {
                             return std::to_string(info.param.segments) + "Segments";
                         });

// In a namespace of its own the process's segments are invisible to the server, whose
// attach then fails at the sync: the surface works through plain requests instead.
// The namespace's next segment number is set far from any the server's side has.
TEST(X11SharedMemoryRefused, AttachTheServerRefusesFallsBackToPlainRequests)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    if (!testsupport::InPrivateIpcNamespace({{"shm_next_id", "123456789"}})) return;
    testing::internal::CaptureStderr();
    {
        DirectDrawSession session;
        ASSERT_EQ(session.surface_result, DD_OK);
        EXPECT_TRUE(OurSegments().empty());
        ExpectLockedPixelsShow(session);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Describe(OurSegments()), "");
}

TEST(X11SharedMemoryRefused, NoSharedMemoryToHaveIsOutOfMemory)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    if (!testsupport::InPrivateIpcNamespace({{"shmmax", "4096"}})) return;
    DirectDrawSession session;
    ASSERT_EQ(session.create_result, DD_OK);
    if (ServerHasShm()) {
        EXPECT_EQ(session.surface_result, DDERR_OUTOFMEMORY);
        EXPECT_EQ(session.surface, nullptr);
    } else {
        // Without MIT-SHM the memory is the client's own.
        EXPECT_EQ(session.surface_result, DD_OK);
    }
    EXPECT_EQ(Describe(OurSegments()), "");
}

// A surface on a private server of its own, which the test then kills.
class X11DeadServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testsupport::XvfbServerName() != "depth24") GTEST_SKIP() << "runs once, on depth24";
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
    ASSERT_EQ(OurSegments().size(), 1u);

    server().Kill();
    testing::internal::CaptureStderr();
    EXPECT_EQ(session().Lock(&r, desc), DDERR_SURFACELOST);
    EXPECT_EQ(session().Lock(&r, desc), DDERR_SURFACELOST);
    session().Release();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Describe(OurSegments()), "");
}

TEST_F(X11DeadServer, UnlockAfterTheServerDiesGivesTheLockBack)
{
    ASSERT_EQ(session().Lock(&r, desc), DD_OK);
    server().Kill();
    testing::internal::CaptureStderr();
    session().Unlock(desc);   // the screen is gone; what matters is that nothing breaks
    EXPECT_EQ(session().Lock(&r, desc), DDERR_SURFACELOST);
    session().Release();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Describe(OurSegments()), "");
}

}  // namespace
