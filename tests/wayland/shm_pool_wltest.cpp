// The memory shared with a real compositor (weston headless): every page of a pool is
// the system's to give when the pool is made, so a write into it cannot fault later; or,
// for a pool of pages on demand, every page of the ranges it was told to reserve, and
// no other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "support/wayland_desktop.h"
#include "wayland/connection.h"
#include "wayland/shm_pool.h"

namespace {

constexpr std::size_t kScreenBytes = 1280 * 1024 * 4;  // a screen's worth, never written

// The bytes of pages the pool's memory file holds, through its mapping; none where this
// user cannot open it (reading another mapping's file needs CAP_SYS_ADMIN).
std::optional<std::size_t> PagesGiven(const wayland::ShmPool& pool)
{
    const auto start = reinterpret_cast<std::uintptr_t>(pool.data());
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/map_files/%lx-%lx", static_cast<unsigned long>(start),
                  static_cast<unsigned long>(start + pool.size()));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    const bool ok = fstat(fd, &status) == 0;
    close(fd);
    if (!ok) return std::nullopt;
    return static_cast<std::size_t>(status.st_blocks) * 512;
}

class ShmPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseWaylandDesktop().socket.empty());
        connection = wayland::Connection::Shared();
        ASSERT_TRUE(connection);
        if (geteuid() != 0) GTEST_SKIP() << "the pool's memory file is for root to open";
    }
    std::shared_ptr<wayland::Connection> connection;
};

TEST_F(ShmPoolTest, ItsPagesAreReservedWhenItIsMade)
{
    const auto pool = wayland::ShmPool::Create(connection->shm(), kScreenBytes);
    ASSERT_TRUE(pool);
    const auto given = PagesGiven(*pool);
    ASSERT_TRUE(given.has_value());
    EXPECT_GE(*given, kScreenBytes);
}

TEST_F(ShmPoolTest, OnDemandItHasThePagesOfTheRangesReservedAndNoOthers)
{
    const auto pool = wayland::ShmPool::Create(connection->shm(), kScreenBytes, wayland::ShmPool::Pages::OnDemand);
    ASSERT_TRUE(pool);
    EXPECT_EQ(PagesGiven(*pool), std::optional<std::size_t>(0));
    struct Range {
        std::size_t offset, length;
    };
    // Two ranges apart, one of them again, the last one ending at the pool's end.
    const Range ranges[] = {
        {5120 * 100, 5120 * 50}, {5120 * 600, 5120 * 3}, {5120 * 100, 5120 * 50}, {kScreenBytes - 5120, 5120}};
    std::size_t reserved = 0;
    for (const Range& r : ranges) {
        ASSERT_TRUE(pool->Reserve(r.offset, r.length)) << r.offset;
        if (&r != &ranges[2]) reserved += r.length;
    }
    const auto given = PagesGiven(*pool);
    ASSERT_TRUE(given.has_value());
    EXPECT_GE(*given, reserved);
    EXPECT_LE(*given, reserved + 3 * 2 * 4096) << "pages beyond the ranges, rounded to pages";
    EXPECT_FALSE(pool->Reserve(kScreenBytes - 4096, 8192)) << "a range past the pool's end";
}

}  // namespace
