// ScanpaneDemo killed (SIGKILL) at many moments of its start-up leaves no shared memory
// behind: it passes the server descriptors, so no System V segment exists at any time.
// It runs in an IPC namespace of its own, where every segment would be the demo's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/memfd_maps.h"
#include "support/private_ipc.h"
#include "support/sysv_shm.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ScanpaneDemoKilled, AtAnyMomentOfItsStartUpLeavesNoSegment)
{
    const std::string display = testsupport::UseXvfbDisplay();
    ASSERT_FALSE(display.empty());
    const pid_t server = testsupport::XvfbServerPid();
    ASSERT_GT(server, 0);
    if (!testsupport::InPrivateIpcNamespace()) {
        // The server lets go of what the dead clients passed it. Its mappings are read
        // from here: a process in a user namespace (a normal user's way to the private
        // one) may not read those of a process outside it.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!testsupport::MemfdSegmentMappings(server).empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(testsupport::MemfdSegmentMappings(server).empty());
        return;
    }

    // How long it takes to have its screen memory, watched all along.
    Clock::duration start_up{};
    {
        testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, display);
        ASSERT_TRUE(demo.started());
        const auto started = Clock::now();
        while (testsupport::MemfdSegmentMappings(demo.pid()).size() != 1) {
            ASSERT_EQ(Describe(testsupport::AllSegments()), "");
            ASSERT_TRUE(demo.Running()) << demo.Stderr();
            ASSERT_LT(Clock::now() - started, std::chrono::seconds(30)) << "the demo never mapped its memory";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        start_up = Clock::now() - started;
        EXPECT_EQ(Describe(testsupport::AllSegments()), "");
    }

    constexpr int kKills = 30;
    for (int i = 0; i <= kKills; ++i) {
        testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, display);
        ASSERT_TRUE(demo.started());
        // The moment of the kill, spread over the start-up: not a wait for anything.
        std::this_thread::sleep_for(start_up * i / kKills);
        demo.Kill();
        ASSERT_EQ(Describe(testsupport::AllSegments()), "") << "after a kill at " << i << "/" << kKills;
    }
}

}  // namespace
