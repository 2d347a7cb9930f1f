// ScanpaneDemo itself on a real X screen, watched from another client: its form, the
// animation it draws into screen memory, the error box of a refused lock, and its end.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/screen_pixels.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::LitPixelsOf;
using testsupport::Phases;
using testsupport::PollUntil;

using testsupport::kClientHeight;
using testsupport::kClientLeft;
using testsupport::kClientTop;
using testsupport::kClientWidth;

// ScanpaneDemo started on this test's server, and a second client that watches it.
class DemoOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything the tests rely on is set up before the demo starts, and each fatal assertion
        // here skips the test body. TearDown still runs after such a failure.
        display_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_.empty());
        probe_ = std::make_unique<testsupport::XWindowProbe>();
        ASSERT_NE(probe_->display(), nullptr);
        Display* display = probe_->display();
        screen_width_ = DisplayWidth(display, DefaultScreen(display));
        bits_ = testsupport::ComparedBits(display);
        pixel_len_ = testsupport::ScreenPixelLen(display);
        ASSERT_GT(pixel_len_, 0);
        // This has to come before the start below: a Form1 left by another program would be taken
        // for the demo's own by WaitForWindow.
        ASSERT_EQ(TopLevelWindowsNamed("Form1").size(), 0u) << "a Form1 is on the screen already";
        demo_ = std::make_unique<testsupport::ChildProcess>(SCANPANE_DEMO_PATH, display_);
        ASSERT_TRUE(demo_->started());
    }

    void TearDown() override
    {
        // The pointer is null when SetUp stopped before starting the demo. A test that went
        // through CloseForm has already seen the process end, so a running demo means the test
        // broke off early; it is killed so that its Form1 does not stay on the screen for the next
        // test.
        if (demo_ && demo_->Running()) {
            ADD_FAILURE() << "ScanpaneDemo was still running; its standard error: " << demo_->Stderr();
            demo_->Kill();
        }
    }

    // Looks only at the direct children of the root, so a window that a window manager had put
    // inside a frame would not be found.
    std::vector<Window> TopLevelWindowsNamed(const std::string& name) const
    {
        std::vector<Window> found;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(probe_->display(), probe_->root(), &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count; ++i)
            if (probe_->Viewable(children[i]) && probe_->GetText(children[i], "WM_NAME") == name)
                found.push_back(children[i]);
        // Xlib allocates the child list and the caller has to free it; it is null when the root
        // has no children.
        if (children != nullptr) XFree(children);
        return found;
    }

    // The one viewable top-level window called name, once the demo has mapped it.
    Window WaitForWindow(const std::string& name)
    {
        std::vector<Window> windows;
        const bool shown = PollUntil([&] {
            windows = TopLevelWindowsNamed(name);
            // An ended demo also stops the wait, so a crash is reported at once instead of after
            // the full timeout. That is why the check below asks for a window as well as for a
            // finished poll.
            return !windows.empty() || !demo_->Running();
        });
        EXPECT_TRUE(shown && !windows.empty())
            << "no window \"" << name << "\" appeared; ScanpaneDemo " << (demo_->Running() ? "runs" : "has ended")
            << ", its standard error: " << demo_->Stderr();
        EXPECT_LE(windows.size(), 1u) << "more than one window \"" << name << "\"";
        // Returns 0 after a failure, which does not stop the caller; each test asserts on the
        // value before using it.
        return windows.empty() ? 0 : windows.front();
    }

    // Reads a fixed rectangle of the screen, wherever the form is, so it shows the animation only
    // while the form stands at its stored place.
    testsupport::ScreenPixels ReadClientArea() const
    {
        return testsupport::ReadScreen(probe_->display(), kClientLeft, kClientTop, kClientWidth, kClientHeight);
    }

    // The phases whose frame the screen shows; none when it shows no frame.
    std::vector<int> PhasesShown(const testsupport::ScreenPixels& screen) const
    {
        return testsupport::PhasesShown(screen, pixel_len_, bits_);
    }

    // Waits for the screen to show a frame, then for a later one of another phase.
    // Every read after the first frame must be a frame too.
    void ExpectAnimationRuns()
    {
        std::vector<int> first;
        ASSERT_TRUE(PollUntil([&] {
            first = PhasesShown(ReadClientArea());
            return !first.empty();
        })) << "the client area never showed a frame of the animation; "
            << LitPixelsOf(ReadClientArea(), bits_).size() << " pixels lit";
        std::vector<int> later;
        bool not_a_frame = false;
        const bool advanced = PollUntil([&] {
            later = PhasesShown(ReadClientArea());
            if (later.empty()) {
                // Returning true ends the poll at once. Returning false would let a later good
                // frame hide this bad one.
                not_a_frame = true;
                return true;
            }
            // One picture can match several phases, so the two sets must have nothing in common:
            // after {3, 4}, a read of {4, 5} may still be the same frame and polling goes on,
            // while {5} proves an advance.
            return std::none_of(later.begin(), later.end(),
                                [&](int t) { return std::find(first.begin(), first.end(), t) != first.end(); });
        });
        // Tested before advanced, which is also true when the poll stopped on a picture that is no
        // frame.
        ASSERT_FALSE(not_a_frame) << "after a frame of phase " << Phases(first)
                                  << " the client area showed something that is no frame";
        EXPECT_TRUE(advanced) << "the animation stayed at phase " << Phases(first);
    }

    void CloseForm(Window form)
    {
        probe_->SendDeleteWindow(form);
        const std::optional<ChildExit> exit = demo_->WaitExit(10s);
        // A fatal assertion in a helper leaves only the helper; here it keeps the empty optional
        // from being dereferenced below.
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end after WM_DELETE_WINDOW; its standard error: "
                                      << demo_->Stderr();
        EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << demo_->Stderr();
    }

    std::string display_;
    std::unique_ptr<testsupport::XWindowProbe> probe_;
    std::unique_ptr<testsupport::ChildProcess> demo_;
    int screen_width_ = 0;
    int pixel_len_ = 0;
    std::uint32_t bits_ = 0;
};

TEST_F(DemoOnScreen, MapsForm1AtItsStoredPlaceAndEndsOnDeleteWindow)
{
    const Window form = WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    auto geometry = probe_->GetGeometry(form);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, kClientLeft);
    EXPECT_EQ(geometry->y, kClientTop);
    EXPECT_EQ(geometry->width, kClientWidth);
    EXPECT_EQ(geometry->height, kClientHeight);
    // The root as parent means that the position checked above is relative to the screen.
    EXPECT_EQ(geometry->parent, probe_->root());

    CloseForm(form);
    EXPECT_EQ(demo_->Stderr(), "");
    EXPECT_TRUE(TopLevelWindowsNamed("Form1").empty());
}

TEST_F(DemoOnScreen, AnimatesAndGoesOnAfterTheErrorBoxOfAFormOffTheScreen)
{
    const Window form = WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    ExpectAnimationRuns();

    // Partly off the right edge, the control's rectangle cannot be locked.
    probe_->MoveResize(form, screen_width_ - 100, kClientTop, kClientWidth, kClientHeight);
    const std::string report = "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n";
    const Window box = WaitForWindow("ScanpaneDemo");
    ASSERT_NE(box, 0u);
    // The box and the text on standard error may arrive in either order, so the text is polled for
    // too. The exact comparison that follows rejects a second report or any other output.
    EXPECT_TRUE(PollUntil([&] { return demo_->Stderr().find(report) != std::string::npos; }))
        << "standard error: " << demo_->Stderr();
    EXPECT_EQ(demo_->Stderr(), report);

    // Back on the screen before the box goes, or the next frame fails at once again.
    probe_->MoveResize(form, kClientLeft, kClientTop, kClientWidth, kClientHeight);
    probe_->SendKey(box, XK_Return);
    EXPECT_TRUE(PollUntil([&] { return !probe_->Viewable(box); })) << "Enter did not dismiss the error box";
    // The first box is gone by now; this catches another one opened by a frame that failed after
    // it.
    EXPECT_TRUE(TopLevelWindowsNamed("ScanpaneDemo").empty());

    // Takes a new first frame, so it proves that the animation moves again after the box and not
    // merely that it differs from before the error.
    ExpectAnimationRuns();
    CloseForm(form);
    // Still the single report: neither the resumed animation nor the shutdown has written anything
    // more.
    EXPECT_EQ(demo_->Stderr(), report);
}

}  // namespace
