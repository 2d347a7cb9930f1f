// ScanpaneDemo on composited desktops, checked against what the user sees (weston's
// screenshots; the screen a compositing manager paints on Xvfb): the formula's dots in
// Form1's client area at an advancing phase and nowhere else, following the form when it
// moves, visible beside another window that passes over the form and after it leaves,
// and the close request ending the program with 0.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/hidden_frames.h"
#include "support/user_view.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;
using testsupport::ScreenPixels;

// What a dot's store of FF FF 00 00 shows as at depth 24.
constexpr std::uint32_t kDot = 0x00FFFF;

using Box = testsupport::Area;

ScreenPixels Crop(const ScreenPixels& screen, const Box& box)
{
    ScreenPixels part{box.x, box.y, box.width, box.height, {}};
    part.values.reserve(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) part.values.push_back(screen.at(x, y) & 0xFFFFFFu);
    return part;
}

class DemoOnDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        display_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_.empty());
        unsetenv("SCANPANE_PRESENT");
        desktop_ = testsupport::TestDesktop();
        probe_ = std::make_unique<testsupport::XWindowProbe>();
        ASSERT_NE(probe_->display(), nullptr);
        Display* display = probe_->display();
        ASSERT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
        pixel_len_ = testsupport::ScreenPixelLen(display);
        screen_ =
            Box{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
        // A demo of an earlier test may still be going away.
        ASSERT_TRUE(PollUntil([&] { return FindForm(probe_->root()) == 0; })) << "a Form1 is on the screen already";
        demo_ = std::make_unique<testsupport::ChildProcess>(SCANPANE_DEMO_PATH, display_);
        ASSERT_TRUE(demo_->started());
    }

    void TearDown() override
    {
        if (demo_ && demo_->Running()) {
            ADD_FAILURE() << "ScanpaneDemo was still running; its standard error: " << demo_->Stderr();
            demo_->Kill();
        }
    }

    // Form1's own window, wherever a window manager has put it in the tree.
    Window FindForm(Window under) const
    {
        if (probe_->GetText(under, "WM_NAME") == std::string("Form1")) return under;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(probe_->display(), under, &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) found = FindForm(children[i]);
        if (children != nullptr) XFree(children);
        return found;
    }

    Window WaitForForm()
    {
        Window form = 0;
        PollUntil(
            [&] {
                form = FindForm(probe_->root());
                return (form != 0 && probe_->Viewable(form)) || !demo_->Running();
            },
            20s);
        EXPECT_NE(form, 0u) << "no window \"Form1\" appeared; ScanpaneDemo "
                            << (demo_->Running() ? "runs" : "has ended") << ", its standard error: " << demo_->Stderr();
        return form;
    }

    ScreenPixels SeenScreen() const
    {
        return testsupport::SeenScreen(probe_->display(), desktop_, 0, 0, screen_.width, screen_.height);
    }

    // Where the user sees the form's client area. Without a window manager it is where X
    // has the window; weston shows X windows where it likes, so there it is the black
    // rectangle of the client area's size (the frame clears it; no dot reaches its
    // border) in weston's light frame.
    std::optional<Box> ClientAreaSeen(Window form, const ScreenPixels& seen) const
    {
        const auto geometry = probe_->GetGeometry(form);
        if (!geometry) return std::nullopt;
        const int w = geometry->width;
        const int h = geometry->height;
        if (!desktop_.weston) {
            const Box box{geometry->x, geometry->y, w, h};
            if (box.x < 0 || box.y < 0 || box.x + w > screen_.width || box.y + h > screen_.height) return std::nullopt;
            return box;
        }
        return testsupport::BlackRectangle(seen, w, h);
    }

    // Waits until the user sees a frame in the client area, then one of another phase;
    // each with no dot anywhere else on the screen. Returns where the client area was.
    std::optional<Box> ExpectAnimationRuns(Window form, const Box& covered = Box{})
    {
        std::vector<int> first;
        std::optional<Box> area;
        std::string problem = "nothing seen";
        auto frame_seen = [&](std::vector<int>& phases) {
            const ScreenPixels seen = SeenScreen();
            if (seen.empty()) return false;
            area = ClientAreaSeen(form, seen);
            if (!area) {
                problem = "the client area is not on the screen";
                return false;
            }
            phases = testsupport::PhasesShownBeside(Crop(seen, *area), covered, pixel_len_, 0xFFFFFF);
            int stray = 0;
            for (int y = 0; y < seen.height; ++y)
                for (int x = 0; x < seen.width; ++x)
                    if (!area->contains(x, y) && (seen.at(x, y) & 0xFFFFFFu) == kDot) ++stray;
            problem = std::to_string(stray) + " dot pixels outside the client area at " + std::to_string(area->x) +
                      "," + std::to_string(area->y) + "; phases " + testsupport::Phases(phases);
            return stray == 0 && !phases.empty();
        };
        EXPECT_TRUE(PollUntil([&] { return frame_seen(first); }, 20s))
            << "no frame seen: " << problem << "; ScanpaneDemo's standard error: " << demo_->Stderr();
        if (first.empty()) return std::nullopt;
        std::vector<int> later;
        EXPECT_TRUE(PollUntil(
            [&] {
                return frame_seen(later) && std::none_of(later.begin(), later.end(), [&](int t) {
                           return std::find(first.begin(), first.end(), t) != first.end();
                       });
            },
            20s))
            << "the animation did not advance from phase " << testsupport::Phases(first) << ": " << problem
            << "; ScanpaneDemo's standard error: " << demo_->Stderr();
        return area;
    }

    void CloseAndExpectExitZero(Window form)
    {
        probe_->SendDeleteWindow(form);
        const std::optional<ChildExit> exit = demo_->WaitExit(10s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end on the close request; its standard error: "
                                      << demo_->Stderr();
        EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << demo_->Stderr();
    }

    // Asks the window manager to make the form full-screen or not (weston moves X windows
    // only for such requests; another client's configure requests it answers with its own
    // placement).
    void SetFullScreen(Window form, bool on)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = form;
        event.xclient.message_type = probe_->AtomNamed("_NET_WM_STATE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = on ? 1 : 0;
        event.xclient.data.l[1] = static_cast<long>(probe_->AtomNamed("_NET_WM_STATE_FULLSCREEN"));
        event.xclient.data.l[3] = 1;
        XSendEvent(probe_->display(), probe_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        probe_->Sync();
    }

    std::string display_;
    testsupport::Desktop desktop_;
    std::unique_ptr<testsupport::XWindowProbe> probe_;
    std::unique_ptr<testsupport::ChildProcess> demo_;
    int pixel_len_ = 0;
    Box screen_;
};

TEST_F(DemoOnDesktop, DotsInForm1sClientAreaOnlyAtAnAdvancingPhaseAndTheCloseRequestEndsItWithZero)
{
    const Window form = WaitForForm();
    ASSERT_NE(form, 0u);
    ExpectAnimationRuns(form);
    CloseAndExpectExitZero(form);
    EXPECT_EQ(demo_->Stderr(), "");
}

TEST_F(DemoOnDesktop, DotsFollowTheFormWhenItMoves)
{
    const Window form = WaitForForm();
    ASSERT_NE(form, 0u);
    const std::optional<Box> before = ExpectAnimationRuns(form);
    ASSERT_TRUE(before);
    if (desktop_.weston) {
        SetFullScreen(form, true);
    } else {
        probe_->MoveResize(form, 700, 600, static_cast<unsigned>(before->width), static_cast<unsigned>(before->height));
    }
    std::optional<Box> moved;
    ASSERT_TRUE(PollUntil(
        [&] {
            const ScreenPixels seen = SeenScreen();
            moved = seen.empty() ? std::nullopt : ClientAreaSeen(form, seen);
            return moved && !(*moved == *before);
        },
        20s))
        << "the form did not move";
    const std::optional<Box> after = ExpectAnimationRuns(form);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after == *before);
    if (desktop_.weston) {
        // And back to its size, where weston likes.
        SetFullScreen(form, false);
        ASSERT_TRUE(PollUntil(
            [&] {
                const ScreenPixels seen = SeenScreen();
                moved = seen.empty() ? std::nullopt : ClientAreaSeen(form, seen);
                return moved && moved->width == before->width && moved->height == before->height;
            },
            20s))
            << "the form did not come back to its size";
        ExpectAnimationRuns(form);
    }
    CloseAndExpectExitZero(form);
}

TEST_F(DemoOnDesktop, DotsStayVisibleBesideAWindowPassingOverTheFormAndAfterItLeaves)
{
    const Window form = WaitForForm();
    ASSERT_NE(form, 0u);
    const std::optional<Box> area = ExpectAnimationRuns(form);
    ASSERT_TRUE(area);
    testsupport::XClient other;
    ASSERT_NE(other.display(), nullptr);
    const int width = 120;
    const int height = 100;
    const Window passing = other.ShowWindow(area->x - width, area->y + 60, width, height, 0x808080);
    // Across the client area from left to right, in three steps, then away.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int x = area->x - width + step * (area->width + width) / 4;
        XMoveWindow(other.display(), passing, x, area->y + 60);
        XSync(other.display(), False);
        // In client coordinates, with the margin a compositor's shadow darkens around the
        // window (xcompmgr -c: 12 pixels of blur, 15 up and to the left).
        const int shadow = 32;
        const Box covered{x - area->x - shadow, 60 - shadow, width + 2 * shadow, height + 2 * shadow};
        ExpectAnimationRuns(form, covered);
        // The passing window stays over the form: what it hides is its own colour.
        const ScreenPixels seen = SeenScreen();
        ASSERT_FALSE(seen.empty());
        const int cx = std::max(x, area->x) + 2;
        EXPECT_EQ(seen.at(cx, area->y + 70) & 0xFFFFFFu, 0x808080u) << "at " << cx;
    }
    other.DestroyWindow(passing);
    ExpectAnimationRuns(form);
    CloseAndExpectExitZero(form);
}

}  // namespace
