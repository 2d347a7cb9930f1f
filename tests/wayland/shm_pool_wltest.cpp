// The memory shared with a real compositor (weston headless): every page of a pool is
// the system's to give when the pool is made, so a write into it cannot fault later.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "support/wayland_desktop.h"
#include "wayland/connection.h"
#include "wayland/shm_pool.h"

namespace {

TEST(ShmPool, ItsPagesAreReservedWhenItIsMade)
{
    ASSERT_FALSE(testsupport::UseWaylandDesktop().socket.empty());
    const auto connection = wayland::Connection::Shared();
    ASSERT_TRUE(connection);
    const std::size_t size = 1280 * 1024 * 4;   // a screen's worth, never written
    const auto pool = wayland::ShmPool::Create(connection->shm(), size);
    ASSERT_TRUE(pool);
    // The pool's memory file, through its mapping: the blocks it holds are its pages
    // given. Reading another mapping's file needs CAP_SYS_ADMIN.
    const auto start = reinterpret_cast<std::uintptr_t>(pool->data());
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/map_files/%lx-%lx", static_cast<unsigned long>(start),
                  static_cast<unsigned long>(start + size));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && geteuid() != 0) GTEST_SKIP() << "the pool's memory file is for root to open";
    ASSERT_GE(fd, 0) << path;
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    close(fd);
    EXPECT_GE(static_cast<std::size_t>(status.st_blocks) * 512, size);
}

}  // namespace
