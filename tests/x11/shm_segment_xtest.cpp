// Shared memory with the X server by each way: the server sees our memory and nothing
// else; nothing is left when it goes, when the program is killed while making it, or when
// the server cannot see our System V segments or holds another segment of the same id.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <X11/Xutil.h>
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/ipc_namespace_of.h"
#include "support/memfd_maps.h"
#include "support/private_ipc.h"
#include "support/private_xvfb.h"
#include "support/sysv_shm.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/image.h"
#include "x11/pixmap.h"
#include "x11/shm_segment.h"

namespace x11 {

void PrintTo(ShmSegment::Way way, std::ostream* out)
{
    *out << (way == ShmSegment::Way::FileDescriptor ? "FileDescriptor" : "SystemV");
}

void PrintTo(ShmSegment::Outcome outcome, std::ostream* out)
{
    switch (outcome) {
    case ShmSegment::Outcome::Attached:
        *out << "Attached";
        break;
    case ShmSegment::Outcome::NoMemory:
        *out << "NoMemory";
        break;
    case ShmSegment::Outcome::Refused:
        *out << "Refused";
        break;
    case ShmSegment::Outcome::Unavailable:
        *out << "Unavailable";
        break;
    }
}

}  // namespace x11

namespace {

// The holder program takes the way to try as its one argument.
testsupport::ChildOptions HolderOptions(const std::string& way)
{
    testsupport::ChildOptions options;
    options.arguments = {way};
    return options;
}

using Way = x11::ShmSegment::Way;
using Outcome = x11::ShmSegment::Outcome;
constexpr std::size_t kSize = 1 << 20;

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the server finds in the segment: a row of pixels written here, put by the server
// from the segment onto a pixmap and read back through the socket.
bool ServerReadsWhatWeWrote(Display* display, x11::ShmSegment& segment)
{
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    constexpr unsigned kWidth = 64;
    x11::ImageHeader image(XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth),
                                           ZPixmap, reinterpret_cast<char*>(segment.data()), segment.info(), kWidth,
                                           1));
    if (!image) return false;
    const unsigned long mask = depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
    for (unsigned x = 0; x < kWidth; ++x) XPutPixel(image.get(), static_cast<int>(x), 0, (x * 2654435761u + 7) & mask);
    x11::UniquePixmap pixmap(
        display, XCreatePixmap(display, DefaultRootWindow(display), kWidth, 1, static_cast<unsigned>(depth)));
    x11::UniqueGC gc(display, pixmap.get(), 0, XGCValues{});
    x11::ErrorTrap trap(display);
    XShmPutImage(display, pixmap.get(), gc.get(), image.get(), 0, 0, 0, 0, kWidth, 1, False);
    x11::Image shown(XGetImage(display, pixmap.get(), 0, 0, kWidth, 1, AllPlanes, ZPixmap));
    if (trap.Sync() != Success || !shown) return false;
    for (unsigned x = 0; x < kWidth; ++x) {
        if ((XGetPixel(shown.get(), static_cast<int>(x), 0) & mask) != ((x * 2654435761u + 7) & mask)) return false;
    }
    return true;
}

class ShmSegmentWays : public testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        display = connection->display();
    }

    std::shared_ptr<x11::Connection> connection;
    Display* display = nullptr;
};

TEST_P(ShmSegmentWays, TheServerSeesOurMemoryAndLetsGoOfItBeforeWeDo)
{
    const pid_t server = testsupport::XvfbServerPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(Describe(testsupport::SegmentsCreatedBy(getpid())), "");
    std::optional<std::vector<int>> seals = std::vector<int>{};
    Outcome outcome = Outcome::Refused;
    auto segment = x11::ShmSegment::Create(display, kSize, outcome, {GetParam()});
    ASSERT_EQ(outcome, Outcome::Attached);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->way(), GetParam());
    EXPECT_GE(segment->size(), kSize);
    EXPECT_TRUE(ServerReadsWhatWeWrote(display, *segment));

    const auto segments = testsupport::SegmentsCreatedBy(getpid());
    if (GetParam() == Way::SystemV) {
        // Marked for removal, private to this user, and held here and by the server.
        ASSERT_EQ(segments.size(), 1u) << Describe(segments);
        EXPECT_EQ(segments[0].mode & SHM_DEST, unsigned{SHM_DEST});
        EXPECT_EQ(segments[0].mode & 0777, 0600u);
        EXPECT_EQ(segments[0].attached, 2u);
        EXPECT_EQ(segment->info()->shmid, segments[0].id);
    } else {
        // No System V id at all: a descriptor, mapped here and by the server.
        EXPECT_EQ(Describe(segments), "");
        EXPECT_EQ(testsupport::MemfdSegmentMappings(getpid()).size(), 1u);
        EXPECT_EQ(testsupport::MemfdSegmentMappings(server).size(), 1u);
        // Sealed: neither side can shrink it under the other's mapping, and the seals stay.
        seals = testsupport::MemfdSegmentSeals();
        if (seals) {
            EXPECT_EQ(*seals, (std::vector<int>{F_SEAL_SHRINK | F_SEAL_SEAL}));
        }
    }

    segment.reset();
    // The server has let go by the time the segment is gone here.
    EXPECT_EQ(Describe(testsupport::SegmentsCreatedBy(getpid())), "");
    EXPECT_TRUE(testsupport::MemfdSegmentMappings(getpid()).empty());
    EXPECT_TRUE(testsupport::MemfdSegmentMappings(server).empty());
    if (!seals)
        GTEST_SKIP() << "the rest passed; the seals were not read: a normal user may not open "
                        "/proc/self/map_files (CAP_SYS_ADMIN), as root this part runs";
}

INSTANTIATE_TEST_SUITE_P(Each, ShmSegmentWays, testing::Values(Way::FileDescriptor, Way::SystemV),
                         [](const testing::TestParamInfo<Way>& info) {
                             return info.param == Way::FileDescriptor ? "FileDescriptor" : "SystemV";
                         });

// In an IPC namespace of its own the process's System V segments are invisible to the
// server, and the namespace's limits are its own: a descriptor still works.
struct NamespaceCase {
    const char* name;
    testsupport::KernelSettings settings;
    Way way;
    Outcome outcome;
};

void PrintTo(const NamespaceCase& c, std::ostream* out) { *out << c.name; }

class ShmSegmentPrivateIpc : public testing::TestWithParam<NamespaceCase> {};

TEST_P(ShmSegmentPrivateIpc, GivesTheOutcomeAndLeavesNothing)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    if (!testsupport::InPrivateIpcNamespace(GetParam().settings)) return;
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    testing::internal::CaptureStderr();
    {
        Outcome outcome = Outcome::Attached;
        auto segment = x11::ShmSegment::Create(connection->display(), kSize, outcome, {GetParam().way});
        EXPECT_EQ(outcome, GetParam().outcome);
        EXPECT_EQ(segment != nullptr, GetParam().outcome == Outcome::Attached);
        if (segment) {
            EXPECT_TRUE(ServerReadsWhatWeWrote(connection->display(), *segment));
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Describe(testsupport::AllSegments()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShmSegmentPrivateIpc,
    testing::Values(NamespaceCase{"SystemVIsRefused", {{"shm_next_id", "123456789"}}, Way::SystemV, Outcome::Refused},
                    NamespaceCase{"DescriptorIsAttached", {}, Way::FileDescriptor, Outcome::Attached},
                    NamespaceCase{"LowShmmaxIsNoMemory", {{"shmmax", "4096"}}, Way::SystemV, Outcome::NoMemory},
                    NamespaceCase{"ShmmniUsedUpIsNoMemory", {{"shmmni", "0"}}, Way::SystemV, Outcome::NoMemory},
                    NamespaceCase{
                        "DescriptorIgnoresShmmax", {{"shmmax", "4096"}}, Way::FileDescriptor, Outcome::Attached}),
    [](const testing::TestParamInfo<NamespaceCase>& info) { return info.param.name; });

// The server in an IPC namespace of its own holds a segment with the very id that our
// namespace gives our next segment. Its attach of that id succeeds, on its segment.
constexpr int kCollidingId = 4242;
constexpr unsigned char kTheirs = 0x5A;

TEST(ShmSegmentCollision, AnotherSegmentOfOurIdOnTheServerIsNeitherTrustedNorTouched)
{
    if (!testsupport::InPrivateIpcNamespace({{"shm_next_id", std::to_string(kCollidingId)}})) return;
    testsupport::PrivateXvfb server("320x240x24", true);
    ASSERT_FALSE(server.display().empty());
    ASSERT_EQ(testsupport::MakeSegmentIn(server.pid(), kCollidingId, kSize, kTheirs), kCollidingId);
    setenv("DISPLAY", server.display().c_str(), 1);
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);

    testing::internal::CaptureStderr();
    Outcome outcome = Outcome::Attached;
    auto segment = x11::ShmSegment::Create(connection->display(), kSize, outcome, {Way::SystemV});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(outcome, Outcome::Refused);
    EXPECT_EQ(segment, nullptr);
    // The server did attach its own segment of that id, read it, and let it go again.
    EXPECT_EQ(testsupport::SegmentLastUserIn(server.pid(), kCollidingId), server.pid());
    EXPECT_EQ(testsupport::SegmentAttachmentsIn(server.pid(), kCollidingId), 0);
    EXPECT_EQ(testsupport::SegmentHoldsIn(server.pid(), kCollidingId, kTheirs), 1);
    EXPECT_EQ(Describe(testsupport::AllSegments()), "");

    // A descriptor has no id to collide with.
    segment = x11::ShmSegment::Create(connection->display(), kSize, outcome);
    ASSERT_EQ(outcome, Outcome::Attached);
    EXPECT_EQ(segment->way(), Way::FileDescriptor);
    EXPECT_TRUE(ServerReadsWhatWeWrote(connection->display(), *segment));
    segment.reset();
    EXPECT_EQ(testsupport::SegmentHoldsIn(server.pid(), kCollidingId, kTheirs), 1);
    connection.reset();
}

// A program killed while it makes its segment leaves none: a System V segment is marked
// for removal before the server is asked to attach it. The server is stopped, so the
// holder waits in that attach for as long as the test likes.
struct KilledCase {
    const char* way;
    bool system_v;
};

void PrintTo(const KilledCase& c, std::ostream* out) { *out << c.way; }

class ShmSegmentKilled : public testing::TestWithParam<KilledCase> {};

TEST_P(ShmSegmentKilled, WhileTheServerIsAskedToAttachLeavesNothing)
{
    testsupport::PrivateXvfb server("320x240x24");
    ASSERT_FALSE(server.display().empty());
    testsupport::ChildProcess holder(SCANPANE_SHM_HOLDER_PATH, server.display(), HolderOptions(GetParam().way));
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(Eventually([&] { return holder.Stderr().find("connected\n") != std::string::npos; }))
        << holder.Stderr();
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(holder.pid(), SIGUSR1), 0);

    if (GetParam().system_v) {
        EXPECT_TRUE(Eventually([&] {
            const auto segments = testsupport::SegmentsCreatedBy(holder.pid());
            return segments.size() == 1 && (segments[0].mode & SHM_DEST) != 0;
        })) << "no segment marked for removal while the server is stopped: "
            << Describe(testsupport::SegmentsCreatedBy(holder.pid()));
    } else {
        // The holder waits on the server (whether it takes descriptors, or the attach),
        // and has made nothing that could outlive it.
        EXPECT_TRUE(Eventually([&] { return holder.Running(); }));
        EXPECT_EQ(Describe(testsupport::SegmentsCreatedBy(holder.pid())), "");
    }
    const pid_t killed = holder.pid();
    holder.Kill();
    EXPECT_EQ(Describe(testsupport::SegmentsCreatedBy(killed)), "");
    ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
    // The server, going on, reads the dead client's attach and finds nothing to attach.
    testsupport::ChildProcess next(SCANPANE_SHM_HOLDER_PATH, server.display(), HolderOptions(GetParam().way));
    ASSERT_TRUE(Eventually([&] { return next.Stderr().find("connected\n") != std::string::npos; })) << next.Stderr();
    EXPECT_EQ(Describe(testsupport::SegmentsCreatedBy(killed)), "");
    EXPECT_TRUE(testsupport::MemfdSegmentMappings(server.pid()).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ShmSegmentKilled, testing::Values(KilledCase{"sysv", true}, KilledCase{"fd", false}),
                         [](const testing::TestParamInfo<KilledCase>& info) {
                             return info.param.system_v ? "SystemV" : "FileDescriptor";
                         });

}  // namespace
