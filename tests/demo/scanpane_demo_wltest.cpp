// ScanpaneDemo as a native Wayland client on real compositors (weston and sway headless,
// no X anywhere), checked against what the user sees: the formula's dots in Form1's client
// area, byte for byte, at an advancing phase and nowhere else, in every pixel format the
// compositor offers and at scale 2; tiled and floating, moved, hidden on another
// workspace or in the scratchpad (drawing nothing meanwhile), closed by the compositor;
// on outputs smaller than its place and than itself; on GNOME Shell and KWin at their
// scales (1.5 on KWin), closed and minimised there.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/blocked_in_poll.h"
#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/hidden_frames.h"
#include "support/scoped_env.h"
#include "support/private_xvfb.h"
#include "support/wayland_desktop.h"
#include "support/wayland_private_compositor.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Area;
using testsupport::ChildExit;
using testsupport::LitPixels;
using testsupport::PollUntil;
using testsupport::ScreenPixels;

// The pixel formats the demo can draw in, and how a pixel of each shows on an output of
// 8 bits a channel (0xRRGGBB).
struct Format {
    const char* setting;  // SCANPANE_WAYLAND_FORMAT
    int pixel_len;
    std::uint32_t bits;
    std::uint32_t (*shown)(std::uint32_t pixel);
    friend void PrintTo(const Format& f, std::ostream* out) { *out << f.setting; }
};

std::uint32_t Shown8888(std::uint32_t p) { return p & 0xFFFFFFu; }
std::uint32_t Shown565(std::uint32_t p)
{
    const std::uint32_t r = (p >> 11) & 31;
    const std::uint32_t g = (p >> 5) & 63;
    const std::uint32_t b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
std::uint32_t Shown2101010(std::uint32_t p)
{
    return (((p >> 20) & 0x3FF) >> 2) << 16 | (((p >> 10) & 0x3FF) >> 2) << 8 | ((p & 0x3FF) >> 2);
}

const Format kXrgb8888{"xrgb8888", 4, 0xFFFFFF, Shown8888};
const Format kRgb565{"rgb565", 2, 0xFFFF, Shown565};
const Format kXrgb2101010{"xrgb2101010", 4, 0x3FFFFFFF, Shown2101010};

ScreenPixels Crop(const ScreenPixels& screen, const Area& box)
{
    ScreenPixels part{box.x, box.y, box.width, box.height, {}};
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) part.values.push_back(screen.at(x, y) & 0xFFFFFFu);
    return part;
}

// The phases whose frame the grab of the client area shows, as the output shows a frame
// drawn in format.
std::vector<int> PhasesShown(const ScreenPixels& grab, const Format& format)
{
    std::vector<int> phases;
    const LitPixels lit = testsupport::LitPixelsOf(grab, 0xFFFFFF);
    if (lit.empty() || lit.size() > 32 * 4) return phases;
    for (int t = 0; t < testsupport::kPhaseCount; ++t) {
        LitPixels expected;
        for (const auto& [index, value] :
             testsupport::ExpectedFrame(t, grab.width, grab.height, format.pixel_len, format.bits))
            if (format.shown(value) != 0) expected.emplace_back(index, format.shown(value));
        if (expected == lit) phases.push_back(t);
    }
    return phases;
}

class DemoOnWayland : public testing::Test {
protected:
    void SetUp() override
    {
        desktop_ = testsupport::UseWaylandDesktop();
        ASSERT_FALSE(desktop_.socket.empty());
        // A demo of an earlier test may still be going away.
        ASSERT_TRUE(PollUntil([&] {
            if (desktop_.sway())
                return testsupport::SwayMsg(desktop_, "-t get_tree").find("\"app_id\": \"ScanpaneDemo\"") ==
                       std::string::npos;
            if (desktop_.gnome() || desktop_.kwin()) return !testsupport::DesktopClientArea(desktop_, 0, "Form1");
            return !FormSeen(testsupport::WaylandScreenshot(desktop_));
        })) << "a Form1 is on the output already";
    }

    // On weston: the black client area of the demo's stored size is to be seen.
    bool FormSeen(const ScreenPixels& seen) const { return testsupport::BlackRectangle(seen, 366, 270).has_value(); }
    void TearDown() override
    {
        if (demo_ && demo_->Running()) {
            ADD_FAILURE() << "ScanpaneDemo was still running; its standard error: " << demo_->Stderr();
            demo_->Kill();
        }
    }

    void Start(const Format& format = kXrgb8888)
    {
        format_ = format;
        testsupport::ScopedEnv setting("SCANPANE_WAYLAND_FORMAT", format.setting);
        demo_ = std::make_unique<testsupport::ChildProcess>(SCANPANE_DEMO_PATH, std::nullopt);
        ASSERT_TRUE(demo_->started());
    }

    int Scale() const
    {
        if (!desktop_.sway()) return 1;
        const std::string outputs = testsupport::SwayMsg(desktop_, "-t get_outputs");
        const std::size_t at = outputs.find("\"scale\":");
        return at == std::string::npos ? 1 : std::max(1, std::atoi(outputs.c_str() + at + 8));
    }

    // Where the user sees Form1's client area. sway says where it put the window (in its
    // logical pixels); weston does not, and there it is the black rectangle of the
    // client area's size inside the window's frame (no dot reaches its border).
    std::optional<Area> ClientAreaSeen(const ScreenPixels& seen, int width, int height) const
    {
        if (desktop_.gnome() || desktop_.kwin()) {
            const std::optional<Area> area = testsupport::DesktopClientArea(desktop_, demo_->pid(), "Form1");
            if (!area || area->x < 0 || area->y < 0 || area->x + area->width > seen.width ||
                area->y + area->height > seen.height)
                return std::nullopt;
            return area;
        }
        if (desktop_.sway()) {
            // The demo's own window: another test's may still be going away.
            const std::string tree = testsupport::SwayMsg(desktop_, "-t get_tree");
            const std::size_t name = tree.find("\"pid\": " + std::to_string(demo_->pid()) + ",");
            if (name == std::string::npos) return std::nullopt;
            const std::size_t rect = tree.rfind("\"rect\":", name);
            const std::size_t window = tree.rfind("\"window_rect\":", name);
            if (rect == std::string::npos || window == std::string::npos) return std::nullopt;
            const int scale = Scale();
            const Area area{
                (testsupport::SwayNumber(tree, rect, "x") + testsupport::SwayNumber(tree, window, "x")) * scale,
                (testsupport::SwayNumber(tree, rect, "y") + testsupport::SwayNumber(tree, window, "y")) * scale,
                testsupport::SwayNumber(tree, window, "width") * scale,
                testsupport::SwayNumber(tree, window, "height") * scale};
            if (area.width <= 0 || area.x + area.width > seen.width || area.y + area.height > seen.height)
                return std::nullopt;
            return area;
        }
        return testsupport::BlackRectangle(seen, width, height);
    }

    // Waits until the user sees a frame in the client area, then one of another phase;
    // each with no dot anywhere else on the output. Returns where the client area was.
    std::optional<Area> ExpectAnimationRuns(int width = 366, int height = 270)
    {
        std::vector<int> first;
        std::optional<Area> area;
        std::string problem = "nothing seen";
        const std::uint32_t dot = format_.shown(0x0000FFFFu & format_.bits);
        auto frame_seen = [&](std::vector<int>& phases) {
            demo_->Stderr();  // a logging demo must not stall on a full pipe
            const ScreenPixels seen = testsupport::WaylandScreenshot(desktop_);
            if (seen.empty()) return false;
            area = ClientAreaSeen(seen, width, height);
            if (!area) {
                problem = "the client area is not on the output";
                return false;
            }
            const ScreenPixels grab = Crop(seen, *area);
            phases = PhasesShown(grab, format_);
            int stray = 0;
            for (int y = 0; y < seen.height; ++y)
                for (int x = 0; x < seen.width; ++x)
                    if (!area->contains(x, y) && (seen.at(x, y) & 0xFFFFFFu) == dot) ++stray;
            problem = std::to_string(stray) + " dot pixels outside the client area at " + std::to_string(area->x) +
                      "," + std::to_string(area->y) + " " + std::to_string(area->width) + "x" +
                      std::to_string(area->height) + " (" +
                      std::to_string(testsupport::LitPixelsOf(grab, 0xFFFFFF).size()) + " lit pixels in it); phases " +
                      testsupport::Phases(phases);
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
            << "the animation did not advance from phase " << testsupport::Phases(first) << ": " << problem;
        return area;
    }

    void ExpectExit(int code, const std::string& err = "")
    {
        const std::optional<ChildExit> exit = demo_->WaitExit(10s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo_->Stderr();
        EXPECT_EQ(*exit, (ChildExit{code, 0})) << Describe(*exit) << "; standard error: " << demo_->Stderr();
        EXPECT_EQ(demo_->Stderr(), err);
    }

    testsupport::WaylandDesktop desktop_;
    Format format_ = kXrgb8888;
    std::unique_ptr<testsupport::ChildProcess> demo_;
};

// ---- weston: the form where weston puts it, at its own size ----

class DemoOnWestonInFormat : public DemoOnWayland, public testing::WithParamInterface<Format> {};

TEST_P(DemoOnWestonInFormat, DotsInForm1sClientAreaOnlyAtAnAdvancingPhase)
{
    Start(GetParam());
    ExpectAnimationRuns();
    kill(demo_->pid(), SIGTERM);
    ExpectExit(0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoOnWestonInFormat, testing::Values(kXrgb8888, kRgb565, kXrgb2101010),
                         [](const auto& info) { return std::string(info.param.setting); });

// ---- sway: tiled by default ----

TEST_F(DemoOnWayland, TiledTheFormFillsTheOutputAndTheDotsFollowIt)
{
    Start();
    std::optional<Area> tiled;
    ASSERT_TRUE(PollUntil(
        [&] {
            tiled = ClientAreaSeen(testsupport::WaylandScreenshot(desktop_), 0, 0);
            return tiled.has_value();
        },
        20s));
    // The whole output, less sway's title bar and borders.
    EXPECT_GT(tiled->width, 1000);
    ExpectAnimationRuns(tiled->width, tiled->height);
    testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] kill'");
    ExpectExit(0);
}

TEST_F(DemoOnWayland, FloatingTheDotsStayInTheClientAreaWhereverSwayMovesIt)
{
    Start();
    ASSERT_TRUE(
        PollUntil([&] { return ClientAreaSeen(testsupport::WaylandScreenshot(desktop_), 0, 0).has_value(); }, 20s));
    // One command at a time, each once sway has told the form of the last: sway 1.7 drops
    // a resize that comes while the form has not answered the floating's configure.
    testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] floating enable'");
    ASSERT_TRUE(PollUntil(
        [&] {
            const std::string tree = testsupport::SwayMsg(desktop_, "-t get_tree");
            const std::size_t pid = tree.find("\"pid\": " + std::to_string(demo_->pid()) + ",");
            // The window's own node: the last type named before its pid.
            return pid != std::string::npos &&
                   tree.rfind("\"type\":", pid) == tree.rfind("\"type\": \"floating_con\"", pid);
        },
        20s))
        << "sway did not float the form";
    std::this_thread::sleep_for(300ms);
    testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] resize set width 366 px height 270 px'");
    ASSERT_TRUE(PollUntil(
        [&] {
            const auto area = ClientAreaSeen(testsupport::WaylandScreenshot(desktop_), 0, 0);
            return area && area->width < 400 * Scale();
        },
        20s))
        << "sway did not make the floating form smaller";
    const std::optional<Area> before = ExpectAnimationRuns(366 * Scale(), 270 * Scale());
    ASSERT_TRUE(before);
    testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] move position 20 20'");
    std::optional<Area> after;
    ASSERT_TRUE(PollUntil(
        [&] {
            after = ClientAreaSeen(testsupport::WaylandScreenshot(desktop_), 0, 0);
            return after && !(after->x == before->x && after->y == before->y);
        },
        20s))
        << "sway did not move the form";
    ExpectAnimationRuns(366 * Scale(), 270 * Scale());
    testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] kill'");
    ExpectExit(0);
}

// ---- sway with two outputs: the form takes the scale of the one it is on ----

struct SwayOutput {
    const char* name;
    int x;  // where it starts in sway's layout, in logical pixels
    int scale;
};
// wlswaytwo's outputs, side by side.
constexpr SwayOutput kFirstOutput{"HEADLESS-1", 0, 1};
constexpr SwayOutput kSecondOutput{"HEADLESS-2", 1280, 2};

TEST_F(DemoOnWayland, OnAnOutputAtScale2ItsDotsAreOneBufferPixelEachThereAndBack)
{
    Start();
    const std::string window = "'[pid=" + std::to_string(demo_->pid()) + "]";
    // The form's window, logical and in sway's layout: its client area's place and size.
    auto logical = [&]() -> std::optional<Area> {
        const std::string tree = testsupport::SwayMsg(desktop_, "-t get_tree");
        const std::size_t pid = tree.find("\"pid\": " + std::to_string(demo_->pid()) + ",");
        if (pid == std::string::npos) return std::nullopt;
        const std::size_t rect = tree.rfind("\"rect\":", pid);
        const std::size_t inner = tree.rfind("\"window_rect\":", pid);
        return Area{testsupport::SwayNumber(tree, rect, "x") + testsupport::SwayNumber(tree, inner, "x"),
                    testsupport::SwayNumber(tree, rect, "y") + testsupport::SwayNumber(tree, inner, "y"),
                    testsupport::SwayNumber(tree, inner, "width"), testsupport::SwayNumber(tree, inner, "height")};
    };
    ASSERT_TRUE(PollUntil([&] { return logical().has_value(); }, 20s)) << "the form never showed";
    // Floating, at a size of its own that moves with it.
    testsupport::SwayMsg(desktop_, window + " floating enable'");
    // Seen first where it is, at that size (the form has taken it), then moved.
    bool moved = false;
    for (const SwayOutput& output : {kFirstOutput, kSecondOutput, kFirstOutput}) {
        // Not onto the output it is on: sway gives a floating window moved so half that output.
        const bool move = std::exchange(moved, true);
        if (move) testsupport::SwayMsg(desktop_, window + " move to output " + output.name + "'");
        std::string problem = "the form never came onto " + std::string(output.name);
        // An exact frame of the demo at the output's own pixels, where sway shows the client
        // area: a form left at scale 1 on HEADLESS-2 shows each dot as 2 x 2 pixels.
        EXPECT_TRUE(PollUntil(
            [&] {
                const auto area = logical();
                if (!area || area->x < output.x || area->x >= output.x + 1280 / output.scale) return false;
                // sway drops a resize that comes before the form answered the floating's
                // configure, and may make it larger later: it is asked until it holds.
                if (!move && area->width >= 400) {
                    testsupport::SwayMsg(desktop_, window + " resize set width 366 px height 270 px'");
                    problem = "sway did not make the floating form smaller";
                    return false;
                }
                const Area client{(area->x - output.x) * output.scale, area->y * output.scale,
                                  area->width * output.scale, area->height * output.scale};
                const ScreenPixels seen = testsupport::SwayOutputScreenshot(output.name);
                if (seen.empty() || client.x + client.width > seen.width || client.y + client.height > seen.height)
                    return false;
                const std::vector<int> phases = testsupport::PhasesShown(Crop(seen, client), 4, 0xFFFFFF);
                // Dots of the demo's colour (FF FF 00 00 as XRGB8888) nowhere else.
                int stray = 0;
                for (int y = 0; y < seen.height; ++y)
                    for (int x = 0; x < seen.width; ++x)
                        if (!client.contains(x, y) && (seen.at(x, y) & 0xFFFFFFu) == 0x00FFFFu) ++stray;
                problem = "on " + std::string(output.name) + " the client area " + std::to_string(client.width) + "x" +
                          std::to_string(client.height) + " shows phases " + testsupport::Phases(phases) + ", and " +
                          std::to_string(stray) + " dot pixels outside it";
                return !phases.empty() && stray == 0;
            },
            20s))
            << problem << "; ScanpaneDemo's standard error: " << demo_->Stderr();
    }
    testsupport::SwayMsg(desktop_, window + " kill'");
    ExpectExit(0);
}

// How a desktop hides a window from its user and shows it again, as commands to it.
struct Hiding {
    const char* name;
    const char* hide;
    const char* show;
    friend void PrintTo(const Hiding& h, std::ostream* out) { *out << h.name; }
};

class DemoHidden : public DemoOnWayland, public testing::WithParamInterface<Hiding> {
protected:
    // Whether sway shows the demo's window to the user now.
    bool SwayShowsIt() const
    {
        const std::string tree = testsupport::SwayMsg(desktop_, "-t get_tree");
        const std::size_t pid = tree.find("\"pid\": " + std::to_string(demo_->pid()) + ",");
        return pid != std::string::npos && tree.find("\"visible\": true", pid) == tree.find("\"visible\":", pid);
    }

    // The frames committed so far, as libwayland logs them (WAYLAND_DEBUG=client): each
    // asks for its frame callback.
    std::size_t Frames()
    {
        const std::string& log = demo_->Stderr();
        std::size_t count = 0;
        for (std::size_t at = log.find(".frame(new id"); at != std::string::npos;
             at = log.find(".frame(new id", at + 1))
            ++count;
        return count;
    }
};

// While the compositor shows nothing of the form it sends no frame callback: the demo
// draws no frame and sleeps in poll; shown again, the callback wakes it, and what the
// user sees at once is a frame of the formula, byte for byte.
TEST_P(DemoHidden, DrawsNothingAsleepInPollAndItsFirstFrameShownAgainIsExact)
{
    {
        testsupport::ScopedEnv debug("WAYLAND_DEBUG", "client");
        Start();
    }
    ASSERT_TRUE(PollUntil(
        [&] {
            demo_->Stderr();
            return ClientAreaSeen(testsupport::WaylandScreenshot(desktop_), 0, 0).has_value();
        },
        20s))
        << demo_->Stderr();
    testsupport::SwayMsg(desktop_, GetParam().hide);
    ASSERT_TRUE(PollUntil(
        [&] {
            demo_->Stderr();
            return !SwayShowsIt();
        },
        30s))
        << "sway still shows the form";
    // The frame committed last may still have been shown; the one after it is not.
    auto asleep = [&] {
        demo_->Stderr();
        return testsupport::BlockedInPoll(demo_->pid(), demo_->pid());
    };
    ASSERT_TRUE(PollUntil(asleep, 20s)) << "ScanpaneDemo does not sleep while hidden";
    const std::size_t frames = Frames();
    // An absence: a busy machine can only make a drawing demo draw less in the while.
    std::this_thread::sleep_for(1s);
    // A configure sway sends after hiding it (the scratchpad's size) is answered with one
    // frame of the new size, whose callback does not come either.
    EXPECT_LE(Frames() - frames, 1u) << "ScanpaneDemo committed frames while hidden";
    // What the compositor still says (late on a busy machine) wakes it for a moment, never
    // for a frame: it is back in poll, with no timeout, each time.
    EXPECT_TRUE(PollUntil(asleep, 20s)) << "ScanpaneDemo does not sleep while hidden";
    ASSERT_TRUE(demo_->Running()) << demo_->Stderr();

    testsupport::SwayMsg(desktop_, GetParam().show);
    std::optional<Area> area;
    ScreenPixels seen;
    ASSERT_TRUE(PollUntil(
        [&] {
            demo_->Stderr();
            if (!SwayShowsIt()) return false;
            seen = testsupport::WaylandScreenshot(desktop_);
            area = ClientAreaSeen(seen, 0, 0);
            return area.has_value();
        },
        20s))
        << "sway did not show the form again";
    const std::vector<int> phases = PhasesShown(Crop(seen, *area), format_);
    EXPECT_FALSE(phases.empty()) << "the first sight of the form shows no frame of the formula";
    ExpectAnimationRuns(area->width, area->height);
    testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] kill'");
    const std::optional<ChildExit> exit = demo_->WaitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end";
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
}

INSTANTIATE_TEST_SUITE_P(
    Sway, DemoHidden,
    testing::Values(Hiding{"AnotherWorkspace", "workspace 2", "workspace 1"},
                    // Out of the scratchpad a window once tiled keeps its tiled size where sway puts it
                    // first, past the output's edge.
                    Hiding{"Scratchpad", "'[title=\"Form1\"] move scratchpad'",
                           "'[title=\"Form1\"] scratchpad show, move position center'"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- GNOME Shell and KWin ----

// The client area in the output's pixels at the output's scale, one pixel a dot: 366 x 270
// at 1, 732 x 540 at 2, 549 x 405 at 1.5 (KWin, through wp_fractional_scale_v1 and
// wp_viewporter, where a client that takes scale 2 is scaled down and blurred).
TEST_F(DemoOnWayland, OnADesktopTheDotsAreSharpAtItsScaleAndClosingTheFormEndsIt)
{
    Start();
    const int width = static_cast<int>(std::lround(366 * desktop_.scale));
    const int height = static_cast<int>(std::lround(270 * desktop_.scale));
    std::optional<Area> area;
    ASSERT_TRUE(PollUntil(
        [&] {
            area = ClientAreaSeen(testsupport::WaylandScreenshot(desktop_), 0, 0);
            return area.has_value();
        },
        20s))
        << "the form never showed; ScanpaneDemo's standard error: " << demo_->Stderr();
    EXPECT_EQ(area->width, width);
    EXPECT_EQ(area->height, height);
    ExpectAnimationRuns(width, height);
    testsupport::DesktopClose(desktop_, demo_->pid(), "Form1");
    ExpectExit(0);
}

// Resized by the desktop, the form's client area takes the new size and its dots are
// exact there: the compositor's picture of the new size is made from a buffer it reads
// right (KWin 5.27 makes it as if the buffer's rows were packed).
TEST_F(DemoOnWayland, ResizedByTheDesktopItsDotsAreExactAtTheNewSize)
{
    Start();
    std::optional<Area> before;
    ASSERT_TRUE(PollUntil(
        [&] {
            before = testsupport::DesktopClientArea(desktop_, demo_->pid(), "Form1");
            return before.has_value();
        },
        20s))
        << "the form never showed; ScanpaneDemo's standard error: " << demo_->Stderr();
    ASSERT_TRUE(ExpectAnimationRuns(before->width, before->height));
    testsupport::DesktopResize(desktop_, demo_->pid(), "Form1", 300, 240);
    std::optional<Area> after;
    ASSERT_TRUE(PollUntil(
        [&] {
            demo_->Stderr();
            after = testsupport::DesktopClientArea(desktop_, demo_->pid(), "Form1");
            return after.has_value() && after->width != before->width;
        },
        20s))
        << "the desktop did not resize the form";
    ExpectAnimationRuns(after->width, after->height);
    testsupport::DesktopClose(desktop_, demo_->pid(), "Form1");
    ExpectExit(0);
}

// Offsets in the demo's WAYLAND_DEBUG log of each surface's commits.
std::map<unsigned, std::vector<std::size_t>> CommitsBySurface(const std::string& log)
{
    std::map<unsigned, std::vector<std::size_t>> commits;
    const std::regex commit(R"(-> wl_surface[#@](\d+)\.commit\(\))");
    std::smatch m;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (std::regex_search(line, m, commit)) commits[static_cast<unsigned>(std::stoul(m[1]))].push_back(at);
        at = end + 1;
    }
    return commits;
}

// Minimised, the form is shown nowhere and gets no frame callback: it presents no frame,
// and the frames seen when it is shown again are exact. Frames are counted as the demo's
// commits of the form.
TEST_F(DemoOnWayland, MinimisedItPresentsNoFrameAndShownAgainItsFramesAreExact)
{
    {
        testsupport::ScopedEnv debug("WAYLAND_DEBUG", "client");
        Start();
    }
    const int width = static_cast<int>(std::lround(366 * desktop_.scale));
    const int height = static_cast<int>(std::lround(270 * desktop_.scale));
    ASSERT_TRUE(ExpectAnimationRuns(width, height));
    testsupport::DesktopMinimize(desktop_, demo_->pid(), "Form1", true);
    ASSERT_TRUE(PollUntil(
        [&] {
            demo_->Stderr();
            return testsupport::DesktopMinimized(desktop_, demo_->pid(), "Form1");
        },
        20s))
        << "the desktop did not minimise the form";
    auto drain = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until && demo_->Running()) {
            demo_->Stderr();
            std::this_thread::sleep_for(2ms);
        }
    };
    // The frame the compositor asked for before it hid the form may still be committed,
    // and the log read may lag what the demo wrote.
    drain(1s);
    // No frame callback comes while minimised: the demo sleeps in poll, not in its frame's pause.
    EXPECT_TRUE(PollUntil(
        [&] {
            demo_->Stderr();
            return testsupport::BlockedInPoll(demo_->pid(), demo_->pid());
        },
        20s))
        << "ScanpaneDemo does not sleep while minimised";
    const std::size_t from = demo_->Stderr().size();
    // An absence: a busy machine can only make a paced demo commit fewer frames, not more.
    drain(2s);
    const std::size_t to = demo_->Stderr().size();
    testsupport::DesktopMinimize(desktop_, demo_->pid(), "Form1", false);
    ExpectAnimationRuns(width, height);
    kill(demo_->pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo_->WaitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end";
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);

    // Form1's client area is the surface committed most: one commit a frame.
    const auto commits = CommitsBySurface(demo_->Stderr());
    const auto form = std::max_element(commits.begin(), commits.end(),
                                       [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    ASSERT_NE(form, commits.end()) << "no commit logged";
    const auto shown =
        std::count_if(form->second.begin(), form->second.end(), [&](std::size_t at) { return at < from; });
    // The two frames seen before it was minimised were commits: the log is read right.
    ASSERT_GE(shown, 2) << "no frame logged before the form was minimised";
    const auto hidden =
        std::count_if(form->second.begin(), form->second.end(), [&](std::size_t at) { return at >= from && at < to; });
    EXPECT_EQ(hidden, 0) << "ScanpaneDemo committed " << hidden << " frames in the 2 s it was minimised, of "
                         << form->second.size() << " in all";
}

// ---- what a frame commits ----

// Each frame's commit damages only the dots that changed, not the whole client area: the
// demo's requests as libwayland logs them (WAYLAND_DEBUG=client), drained as they come
// so that the log never stalls the demo.
TEST_F(DemoOnWayland, EachFrameDamagesOnlyItsChangedDots)
{
    {
        testsupport::ScopedEnv debug("WAYLAND_DEBUG", "client");
        Start();
    }
    // Some 40 commits, however slowly a busy machine lets the demo draw them.
    auto commits_logged = [&] {
        const std::string& log = demo_->Stderr();
        std::size_t count = 0;
        for (std::size_t at = log.find(".commit()"); at != std::string::npos; at = log.find(".commit()", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(PollUntil([&] { return commits_logged() >= 40 || !demo_->Running(); }, 60s))
        << "the demo committed " << commits_logged() << " times in a minute";
    kill(demo_->pid(), SIGTERM);
    ASSERT_TRUE(demo_->WaitExit(10s).has_value());

    // The damage of each commit, by surface.
    struct Commit {
        long long area = 0;
    };
    std::map<unsigned, std::vector<Commit>> commits;
    std::map<unsigned, long long> pending;
    std::istringstream log(demo_->Stderr());
    const std::regex damage(R"(-> wl_surface[#@](\d+)\.damage_buffer\((-?\d+), (-?\d+), (\d+), (\d+)\))");
    const std::regex commit(R"(-> wl_surface[#@](\d+)\.commit\(\))");
    std::smatch m;
    for (std::string line; std::getline(log, line);) {
        if (std::regex_search(line, m, damage)) {
            pending[static_cast<unsigned>(std::stoul(m[1]))] += std::stoll(m[4]) * std::stoll(m[5]);
        } else if (std::regex_search(line, m, commit)) {
            const auto id = static_cast<unsigned>(std::stoul(m[1]));
            commits[id].push_back(Commit{pending[id]});
            pending[id] = 0;
        }
    }
    // Form1's client area is the surface committed most: one commit a frame.
    const auto form = std::max_element(commits.begin(), commits.end(),
                                       [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    ASSERT_NE(form, commits.end()) << "no commit logged";
    const std::vector<Commit>& frames = form->second;
    ASSERT_GE(frames.size(), 20u) << "the animation did not run";
    long long whole = 0;
    for (const Commit& c : frames) whole = std::max(whole, c.area);
    // The first commits show the form; from then on a frame changes 64 dots at most.
    std::size_t small = 0;
    for (std::size_t i = 5; i < frames.size(); ++i) small += frames[i].area * 20 < whole;
    EXPECT_GE(small * 10, (frames.size() - 5) * 9)
        << small << " of " << frames.size() - 5 << " frames damaged less than a twentieth of " << whole << " pixels";
}

// ---- outputs smaller than the stored place, and than the form ----

TEST_F(DemoOnWayland, OnAnOutputSmallerThanItsPlaceTheFormIsMovedOntoIt)
{
    Start();
    ExpectAnimationRuns();
    EXPECT_EQ(demo_->Stderr(), "");
    kill(demo_->pid(), SIGTERM);
    ExpectExit(0);
}

TEST_F(DemoOnWayland, OnAnOutputSmallerThanTheFormTheBoxShows)
{
    Start();
    const std::string said = "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n";
    ASSERT_TRUE(PollUntil([&] { return demo_->Stderr() == said; }, 20s)) << demo_->Stderr();
    // The box's light face, in weston's screenshot.
    ASSERT_TRUE(PollUntil([&] {
        const ScreenPixels seen = testsupport::WaylandScreenshot(desktop_);
        return std::count(seen.values.begin(), seen.values.end(), 0xF0F0F0u) > 1000;
    })) << "no error box on the output";
    EXPECT_TRUE(demo_->Running());
    kill(demo_->pid(), SIGTERM);
    ExpectExit(0, said);
}

// ---- a compositor of the test's own ----

// Whether weston's output shows the demo's form: its black client area inside the frame.
// An output still all black (before the shell's background) shows none.
bool FormOnWeston(const testsupport::WaylandDesktop& desktop)
{
    const ScreenPixels seen = testsupport::WaylandScreenshot(desktop);
    return !seen.empty() && testsupport::BlackRectangle(seen, 366, 270).has_value();
}

TEST(DemoLosingItsCompositor, SaysSoOnceAndExits1AtOnce)
{
    testsupport::PrivateCompositor compositor;
    ASSERT_FALSE(compositor.desktop().socket.empty());
    compositor.Use();
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(PollUntil([&] { return FormOnWeston(compositor.desktop()); }, 20s))
        << "the form never showed; ScanpaneDemo's standard error: " << demo.Stderr();
    const auto killed = std::chrono::steady_clock::now();
    kill(compositor.pid(), SIGKILL);
    const std::optional<ChildExit> exit = demo.WaitExit(10s);
    const auto took = std::chrono::steady_clock::now() - killed;
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
    EXPECT_LT(took, 2s) << "the loss was noticed late";
    EXPECT_EQ(demo.Stderr(),
              "ScanpaneDemo: lost the connection to the Wayland compositor " + compositor.desktop().socket + ".\n");
}

// SCANPANE_DISPLAY, with and without each system there.
struct Choice {
    const char* name;
    const char* setting;  // null: unset
    bool wayland;         // a compositor is there
    bool x11;             // an X server is there
    const char* chosen;   // "wayland" or "x11" where the program runs; null where it stops
    const char* said;     // its standard error where it stops
    friend void PrintTo(const Choice& c, std::ostream* out) { *out << c.name; }
};

class DemoDisplayChoice : public testing::TestWithParam<Choice> {};

TEST_P(DemoDisplayChoice, RunsOnTheSystemItNamesOrStopsWithTheReason)
{
    const Choice& c = GetParam();
    testsupport::ScopedEnv setting("SCANPANE_DISPLAY", c.setting);
    testsupport::ScopedEnv wayland_file("SCANPANE_WAYLAND_FILE", nullptr);
    testsupport::ScopedEnv wayland_display("WAYLAND_DISPLAY", nullptr);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    std::optional<testsupport::PrivateCompositor> compositor;
    if (c.wayland) {
        compositor.emplace();
        ASSERT_FALSE(compositor->desktop().socket.empty());
        compositor->Use();
    }
    std::optional<testsupport::PrivateXvfb> xvfb;
    std::optional<std::string> display;
    if (c.x11) {
        xvfb.emplace("1024x768x24");
        ASSERT_FALSE(xvfb->display().empty());
        display = xvfb->display();
    }
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, display);
    ASSERT_TRUE(demo.started());
    if (c.chosen == nullptr) {
        const std::optional<ChildExit> exit = demo.WaitExit(10s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not stop; its standard error: " << demo.Stderr();
        EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
        EXPECT_EQ(demo.Stderr(), c.said);
        return;
    }
    std::unique_ptr<testsupport::XWindowProbe> probe;
    if (c.x11) {
        setenv("DISPLAY", display->c_str(), 1);
        probe = std::make_unique<testsupport::XWindowProbe>();
    }
    std::string seen_on;
    ASSERT_TRUE(PollUntil(
        [&] {
            if (probe && probe->FindByName("Form1") != 0) seen_on = "x11";
            else if (compositor && FormOnWeston(compositor->desktop())) seen_on = "wayland";
            return !seen_on.empty() || !demo.Running();
        },
        20s))
        << "the form showed nowhere; ScanpaneDemo's standard error: " << demo.Stderr();
    EXPECT_EQ(seen_on, c.chosen);
    // And only there.
    if (probe && seen_on == "wayland") {
        EXPECT_EQ(probe->FindByName("Form1"), 0u);
    }
    probe.reset();
    kill(demo.pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo.WaitExit(10s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << demo.Stderr();
    EXPECT_EQ(demo.Stderr(), "");
}

const char kNoDisplay[] = "ScanpaneDemo: Cannot initialize IDirectDraw.\n";

INSTANTIATE_TEST_SUITE_P(
    Settings, DemoDisplayChoice,
    testing::Values(Choice{"UnsetBothThere", nullptr, true, true, "wayland", ""},
                    Choice{"AutoOnlyX", "auto", false, true, "x11", ""},
                    Choice{"AutoOnlyWayland", "auto", true, false, "wayland", ""},
                    Choice{"X11BothThere", "x11", true, true, "x11", ""},
                    Choice{"WaylandBothThere", "wayland", true, true, "wayland", ""},
                    Choice{"WaylandOnlyX", "wayland", false, true, nullptr, kNoDisplay},
                    Choice{"X11OnlyWayland", "x11", true, false, nullptr, kNoDisplay},
                    Choice{"AutoNeither", nullptr, false, false, nullptr, kNoDisplay},
                    Choice{"NoSuchSystem", "bogus", true, true, nullptr,
                           "ScanpaneDemo: SCANPANE_DISPLAY must be wayland, x11 or auto, not \"bogus\".\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
