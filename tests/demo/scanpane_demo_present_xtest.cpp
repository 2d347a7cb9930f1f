// ScanpaneDemo under each SCANPANE_PRESENT value on a plain X server: onto the root (the
// default there) its frames cover a window that lies over the form; into its own window
// the other window stays on top and the frame shows beside it. A value that names no way
// stops the program at start with a message and exit code 1.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/hidden_frames.h"
#include "support/scoped_env.h"
#include "support/screen_pixels.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;

using testsupport::kClientHeight;
using testsupport::kClientLeft;
using testsupport::kClientTop;
using testsupport::kClientWidth;

// Fixture for one demo process at a time. Start sets the variable and launches the program,
// WaitForWindow finds its window by title, and CloseAndExpectExit ends it and checks how it ended.
// TearDown counts a demo that is still running as a failure.
class DemoPresent : public testing::Test {
protected:
    void SetUp() override
    {
        display_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_.empty());
        probe_ = std::make_unique<testsupport::XWindowProbe>();
        ASSERT_NE(probe_->display(), nullptr);
        bits_ = testsupport::ComparedBits(probe_->display());
        pixel_len_ = testsupport::ScreenPixelLen(probe_->display());
        // Windows are looked up by title, so a Form1 left on this display would be mistaken for
        // that of the demo about to start.
        ASSERT_TRUE(PollUntil([&] { return probe_->FindByName("Form1") == 0; })) << "a Form1 is on the screen already";
    }
    void TearDown() override
    {
        // demo_ is null when SetUp failed or the test never reached Start.
        if (demo_ && demo_->Running()) {
            ADD_FAILURE() << "ScanpaneDemo was still running; its standard error: " << demo_->Stderr();
            demo_->Kill();
        }
        present_.reset();
    }

    // Starts the demo with SCANPANE_PRESENT as given (unset for null).
    void Start(const char* present)
    {
        present_.reset();  // back to the test's own value first
        present_.emplace("SCANPANE_PRESENT", present);
        // The variable has to be set before this line, because the child takes its environment
        // when it starts.
        demo_ = std::make_unique<testsupport::ChildProcess>(SCANPANE_DEMO_PATH, display_);
        ASSERT_TRUE(demo_->started());
    }

    // Polling also stops when the demo has ended, so an early exit is reported with its standard
    // error without using up the whole wait. A missing window gives 0 and a non-fatal failure, so
    // callers must check the result before using it.
    Window WaitForWindow(const std::string& name)
    {
        Window window = 0;
        PollUntil([&] {
            window = probe_->FindByName(name);
            return (window != 0 && probe_->Viewable(window)) || !demo_->Running();
        });
        EXPECT_NE(window, 0u) << "no window \"" << name << "\"; ScanpaneDemo's standard error: " << demo_->Stderr();
        return window;
    }

    // The fatal assertion leaves only this helper; the calling test carries on after it.
    void CloseAndExpectExit(Window window, ChildExit expected)
    {
        probe_->SendDeleteWindow(window);
        const std::optional<ChildExit> exit = demo_->WaitExit(10s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo_->Stderr();
        EXPECT_EQ(*exit, expected) << Describe(*exit) << "; standard error: " << demo_->Stderr();
    }

    std::string display_;
    std::unique_ptr<testsupport::XWindowProbe> probe_;
    std::unique_ptr<testsupport::ChildProcess> demo_;
    std::optional<testsupport::ScopedEnv> present_;
    // Mask applied to both sides of a pixel comparison, so that bits outside it cannot make equal
    // colours differ.
    std::uint32_t bits_ = 0;
    int pixel_len_ = 0;
};

TEST_F(DemoPresent, EachValueDrawsOverOrBesideAWindowLyingOverTheForm)
{
    struct Case {
        const char* value;
        bool over_windows;  // the root way draws over every window
    };
    // Null leaves the variable unset; that case and "auto" must both behave like "root" on this
    // server.
    const Case cases[] = {{nullptr, true}, {"auto", true}, {"root", true}, {"window", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ASSERT_NO_FATAL_FAILURE(Start(c.value));
        const Window form = WaitForWindow("Form1");
        ASSERT_NE(form, 0u);
        testsupport::XClient other;
        ASSERT_NE(other.display(), nullptr);
        // Over the middle of the client area, where the dots pass.
        const testsupport::Area hidden{100, 80, 160, 110};
        // Masked like the grabbed pixels it is compared with: were bits_ 0x00FFFFFF, the colour
        // would be 0x000F0F0F, and an unmasked value could never match.
        const unsigned long colour = 0x0F0F0F0Fu & bits_;
        // The area is relative to the form's client area, while the window is placed in screen
        // coordinates, hence the added offsets.
        other.ShowWindow(kClientLeft + hidden.x, kClientTop + hidden.y, hidden.width, hidden.height, colour);

        std::string seen = "nothing";
        EXPECT_TRUE(PollUntil([&] {
            const testsupport::ScreenPixels grab =
                testsupport::ReadScreen(probe_->display(), kClientLeft, kClientTop, kClientWidth, kClientHeight);
            if (grab.empty()) return false;
            int kept = 0;  // pixels under the other window that are still its colour
            for (int y = hidden.y; y < hidden.y + hidden.height; ++y)
                for (int x = hidden.x; x < hidden.x + hidden.width; ++x) kept += (grab.at(x, y) & bits_) == colour;
            // The area holds 160 * 110 = 17600 pixels: drawing into the form's own window must
            // leave all of them, drawing onto the root none.
            const bool all_kept = kept == hidden.width * hidden.height;
            const auto phases = c.over_windows ? testsupport::PhasesShownBeside(grab, {}, pixel_len_, bits_)
                                               : testsupport::PhasesShownBeside(grab, hidden, pixel_len_, bits_);
            seen = std::to_string(kept) + " pixels of the window's colour; phases " + testsupport::Phases(phases);
            // Both conditions must hold in the same grab. The count alone would pass in the
            // "window" case with an untouched window and no frame drawn at all.
            return !phases.empty() && (c.over_windows ? kept == 0 : all_kept);
        })) << seen;
        // The demo must be gone before the next value starts, or the next search could find the
        // old Form1.
        CloseAndExpectExit(form, ChildExit{0, 0});
        EXPECT_EQ(demo_->Stderr(), "");
    }
}

TEST_F(DemoPresent, AValueThatNamesNoWayStopsTheProgramAtStartWithAMessage)
{
    // One letter more than the valid "window", so a match on the beginning of the value would not
    // be enough to pass.
    ASSERT_NO_FATAL_FAILURE(Start("windows"));
    const Window box = WaitForWindow("ScanpaneDemo");
    ASSERT_NE(box, 0u);
    EXPECT_EQ(probe_->FindByName("Form1"), 0u);
    // Enter dismisses the message box, and only then is the program expected to end.
    probe_->SendKey(box, XK_Return);
    const std::optional<ChildExit> exit = demo_->WaitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo_->Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
    EXPECT_EQ(demo_->Stderr(),
              "ScanpaneDemo: Cannot initialize IDirectDraw.\n"
              "ScanpaneDemo: SCANPANE_PRESENT=\"windows\" is not a way to present the screen: use root, window or "
              "auto (the default).\n");
}

}  // namespace
