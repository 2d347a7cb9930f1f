// ScanpaneDemo where no X display can be opened: it cannot attach to the screen and
// ends at once with the run time's report.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;

TEST(DemoWithoutDisplay, ReportsCannotInitializeIDirectDrawAndExitsWith1)
{
    struct Case {
        const char* name;
        std::optional<std::string> display;
    };
    const Case cases[] = {
        {"DISPLAY unset", std::nullopt},
        {"DISPLAY naming no server", std::string(":99999")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, c.display);
        ASSERT_TRUE(demo.started());
        const std::optional<ChildExit> exit = demo.WaitExit(10s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; standard error: " << demo.Stderr();
        EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
        EXPECT_EQ(demo.Stderr(), "ScanpaneDemo: Cannot initialize IDirectDraw.\n");
    }
}

}  // namespace
