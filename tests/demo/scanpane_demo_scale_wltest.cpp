// ScanpaneDemo at the scales the compositor gives (the fake compositor of the test
// support): where it offers wp_fractional_scale_v1 and wp_viewporter, as KWin does, the
// form's buffer is its logical size at the fractional scale, rounded, at buffer scale 1,
// and the viewport shows it at the logical size; else the buffer scale is the largest of
// the outputs the window is on, and an output that goes is left. A new scale makes a new
// buffer of the same logical size, and the demo draws on.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/wayland_fake_compositor.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;

struct Scaling {
    const char* name;
    std::vector<std::string> misbehaviour;  // the fake compositor's options
    std::vector<std::string> shown;         // what its toplevel's commits showed, in order
    friend void PrintTo(const Scaling& s, std::ostream* out) { *out << s.name; }
};

class DemoAtTheCompositorsScale : public testing::TestWithParam<Scaling> {};

TEST_P(DemoAtTheCompositorsScale, ItsBufferIsTheLogicalSizeAtTheScaleShownAtTheLogicalSize)
{
    const Scaling& s = GetParam();
    const testsupport::ScopedEnv display{"SCANPANE_DISPLAY", "wayland"};
    testsupport::FakeCompositor compositor(s.misbehaviour);
    ASSERT_FALSE(compositor.socket().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(demo.started());
    // Each line after the one before it.
    auto shown = [&] {
        std::size_t at = 0;
        for (const std::string& line : s.shown) {
            at = compositor.Said().find(line + "\n", at);
            if (at == std::string::npos) return false;
        }
        return true;
    };
    ASSERT_TRUE(PollUntil([&] { return shown() || !demo.Running(); }, 20s))
        << "the compositor said: " << compositor.Said() << "; ScanpaneDemo's standard error: " << demo.Stderr();
    ASSERT_TRUE(demo.Running()) << "ScanpaneDemo ended; its standard error: " << demo.Stderr();
    kill(demo.pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Scalings, DemoAtTheCompositorsScale,
    testing::Values(
        Scaling{"OneAndAHalf", {"--fractional", "180"}, {"toplevel 549x405 at buffer scale 1 in 366x270"}},
        // The fractional scale wins over the output's integer one.
        Scaling{"OneAndAHalfOnAnOutputAtScale2",
                {"--fractional", "180", "--scale", "2"},
                {"toplevel 549x405 at buffer scale 1 in 366x270"}},
        // 457.5 x 337.5 buffer pixels: halves are rounded away from zero.
        Scaling{"ChangedToOneAndAQuarter",
                {"--fractional", "180", "--fractional-change", "150"},
                {"toplevel 549x405 at buffer scale 1 in 366x270", "toplevel 458x338 at buffer scale 1 in 366x270"}},
        Scaling{"ChangedToOne",
                {"--fractional", "180", "--fractional-change", "120"},
                {"toplevel 549x405 at buffer scale 1 in 366x270", "toplevel 366x270 at buffer scale 1 in 366x270"}},
        // On the output at scale 2 from its first buffer, then on none but the first.
        Scaling{"OnASecondOutputUntilItGoes",
                {"--second-output", "2"},
                {"toplevel buffer 366x270", "toplevel buffer 732x540", "toplevel buffer 366x270"}},
        // A scale no output has is kept to 16: the size configured is cut to what the
        // screen holds at it.
        Scaling{"HugeScale",
                {"--fractional", "2000000000", "--configure", "366x270"},
                {"toplevel 1280x1024 at buffer scale 1 in 80x64"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
