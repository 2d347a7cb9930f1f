// ScanpaneDemo on a compositor that misbehaves (the fake one of the test support: sizes
// no output has, globals missing, a protocol error) and started where the system refuses
// it what it needs: it goes on where it can, else it ends with 1 and one clear line;
// never a crash, a hang or a silent exit.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/blocked_in_poll.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/wayland_desktop.h"
#include "support/wayland_fake_compositor.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;

// The demo natively on Wayland, with nothing of another compositor's in its settings:
// the fake compositor points the process at its own.
struct OnTheFakeCompositor {
    testsupport::ScopedEnv display{"SCANPANE_DISPLAY", "wayland"};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", nullptr};
    testsupport::ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    testsupport::ScopedEnv file{"SCANPANE_WAYLAND_FILE", nullptr};
};

struct Fault {
    const char* name;
    std::vector<std::string> misbehaviour;  // the fake compositor's options
    // Where the demo goes on: the size of the buffer its form shows, then SIGTERM ends it
    // with 0 and nothing said. Else (null) it ends by itself with 1 and said.
    const char* shown;
    const char* said;  // a regular expression for the whole of its standard error
    friend void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }
};

class DemoOnAFaultyCompositor : public testing::TestWithParam<Fault> {};

TEST_P(DemoOnAFaultyCompositor, GoesOnOrEndsWithOneLine)
{
    const Fault& f = GetParam();
    const OnTheFakeCompositor setting;
    testsupport::FakeCompositor compositor(f.misbehaviour);
    ASSERT_FALSE(compositor.socket().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(demo.started());
    if (f.shown != nullptr) {
        const std::string line = std::string("toplevel buffer ") + f.shown + "\n";
        ASSERT_TRUE(
            PollUntil([&] { return compositor.Said().find(line) != std::string::npos || !demo.Running(); }, 20s))
            << "the form never showed at " << f.shown << "; the compositor said: " << compositor.Said()
            << "; ScanpaneDemo's standard error: " << demo.Stderr();
        ASSERT_TRUE(demo.Running()) << "ScanpaneDemo ended; its standard error: " << demo.Stderr();
        kill(demo.pid(), SIGTERM);
    }
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{f.shown != nullptr ? 0 : 1, 0})) << Describe(*exit);
    EXPECT_TRUE(std::regex_match(demo.Stderr(), std::regex(f.said))) << demo.Stderr();
}

// The protocol error comes at the first buffer the compositor is given: libwayland may
// read it before the write that fails, or not.
const char kRefused[] =
    "ScanpaneDemo: (the Wayland compositor fake-0 ended the connection: "
    "wl_surface@[0-9]+: error 0: the test compositor refuses buffer 1"
    "|lost the connection to the Wayland compositor fake-0)\\.\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, DemoOnAFaultyCompositor,
    testing::Values(
        // A configure larger than the output gives the output's size (1280 x 1024).
        Fault{"LargestConfigure", {"--configure", "2147483647x2147483647"}, "1280x1024", ""},
        Fault{
            "ConfigureOverflowingAtScale2", {"--configure", "1073741824x1073741824", "--scale", "2"}, "1280x1024", ""},
        Fault{"ConfigureLargerThanTheOutput", {"--configure", "4000x3000", "--output", "800x600"}, "800x600", ""},
        // An output of a size no output has is none: the screen is the default one.
        Fault{"OutputOfNoSaneSize", {"--output", "2147483647x2147483647", "--configure", "1400x1100"}, "1280x1024", ""},
        Fault{"NegativeConfigure", {"--configure", "-5x-7"}, "366x270", ""},
        Fault{"NoSubcompositor",
              {"--without", "wl_subcompositor"},
              nullptr,
              "ScanpaneDemo: the Wayland compositor fake-0 offers no wl_subcompositor, which windows need\\.\n"},
        Fault{"NoShell",
              {"--without", "xdg_wm_base"},
              nullptr,
              "ScanpaneDemo: the Wayland compositor fake-0 offers no xdg_wm_base, which windows need\\.\n"},
        Fault{"NoShm",
              {"--without", "wl_shm"},
              nullptr,
              "ScanpaneDemo: the Wayland compositor fake-0 offers no wl_shm\\.\n"},
        Fault{"NoCompositor",
              {"--without", "wl_compositor"},
              nullptr,
              "ScanpaneDemo: the Wayland compositor fake-0 offers no wl_compositor \\(version 3 or later\\)\\.\n"},
        Fault{"ProtocolError", {"--error-at-commit", "1"}, nullptr, kRefused},
        // libdecor's cairo plugin draws in ARGB8888: its error comes after start-up, with
        // a configure dispatched in the same batch, and ends the program.
        Fault{"DecorationsWithoutArgb",
              {"--shm-without-argb"},
              nullptr,
              "ScanpaneDemo: the window decorations failed on the Wayland compositor fake-0: "
              "Compositor is missing required shm format\\.\n"},
        Fault{"ProtocolErrorWhileDrawing",
              {"--error-at-commit", "40"},
              nullptr,
              "ScanpaneDemo: (the Wayland compositor fake-0 ended the connection: "
              "wl_surface@[0-9]+: error 0: the test compositor refuses buffer 40"
              "|lost the connection to the Wayland compositor fake-0)\\.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A protocol error, or the compositor's end, at a moment of libdecor's pointer and cursor
// work (the pointer is on the decorations): the demo ends with 1 and its line, and its
// teardown (forms, error box, libdecor's context and seat, the connection) is clean under
// the sanitizers. Each moment is provoked several times, as its order with the events
// in flight varies from run to run.
struct Moment {
    const char* name;
    std::vector<std::string> misbehaviour;
    std::string said;  // a regular expression for the whole of its standard error
    friend void PrintTo(const Moment& m, std::ostream* out) { *out << m.name; }
};

class DemoTornDownAtAFault : public testing::TestWithParam<Moment> {};

constexpr int kRunsEachMoment = 5;

TEST_P(DemoTornDownAtAFault, EndsWithOneLineEveryTime)
{
    const Moment& m = GetParam();
    const OnTheFakeCompositor setting;
    for (int run = 0; run < kRunsEachMoment; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        testsupport::FakeCompositor compositor(m.misbehaviour);
        ASSERT_FALSE(compositor.socket().empty());
        testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
        ASSERT_TRUE(demo.started());
        const std::optional<ChildExit> exit = demo.WaitExit(30s);
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
        EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit) << "; its standard error: " << demo.Stderr();
        EXPECT_TRUE(std::regex_match(demo.Stderr(), std::regex(m.said))) << demo.Stderr();
        EXPECT_NE(compositor.Said().find("pointer entered"), std::string::npos)
            << "the pointer never came onto the decorations; the compositor said: " << compositor.Said();
    }
}

// Ended for a protocol error on the request (its line), or seen as gone before that came.
std::string Refused(const std::string& request)
{
    return "ScanpaneDemo: (the Wayland compositor fake-0 ended the connection: [a-z_]+@[0-9]+: error 0: "
           "the test compositor refuses " +
           request + "|lost the connection to the Wayland compositor fake-0)\\.\n";
}

const char kLost[] = "ScanpaneDemo: lost the connection to the Wayland compositor fake-0\\.\n";
// Buffers never released: a lock fails, its box is up (the pointer goes onto its title bar).
const char kBox[] = "ScanpaneDemo: ddErr_SurfaceBusy while locking the surface\\.\n";

INSTANTIATE_TEST_SUITE_P(
    Moments, DemoTornDownAtAFault,
    testing::Values(
        Moment{"AtTheFirstCursor", {"--error-at", "set_cursor", "1"}, Refused("set_cursor 1")},
        Moment{"AtTheFirstDecorationsBuffer", {"--error-at-commit", "2"}, Refused("buffer 2")},
        Moment{"WhileDrawing", {"--error-at", "commit", "20"}, Refused("commit 20")},
        Moment{"EndedAtTheFirstCursor", {"--exit-at", "set_cursor", "1"}, kLost},
        Moment{"EndedWhileDrawing", {"--exit-at", "commit", "20"}, kLost},
        // The form's title bar and shadow took the first two.
        Moment{"AtTheBoxsCursor", {"--hold-buffers", "--error-at", "set_cursor", "3"}, kBox + Refused("set_cursor 3")},
        Moment{"EndedAtTheBoxsCursor", {"--hold-buffers", "--exit-at", "set_cursor", "3"}, std::string(kBox) + kLost}),
    [](const auto& info) { return std::string(info.param.name); });

// On a real compositor, with what the program needs from the system refused.
struct Start {
    const char* name;
    const char* wayland_socket;  // WAYLAND_SOCKET, or null
    int descriptors;             // ulimit -n, or 0 for no limit
    const char* said;
    friend void PrintTo(const Start& s, std::ostream* out) { *out << s.name; }
};

class DemoStartedAmiss : public testing::TestWithParam<Start> {};

TEST_P(DemoStartedAmiss, EndsWithOneLine)
{
    const Start& s = GetParam();
    const testsupport::WaylandDesktop desktop = testsupport::UseWaylandDesktop();
    ASSERT_FALSE(desktop.socket.empty());
    testsupport::ScopedEnv setting("SCANPANE_DISPLAY", "wayland");
    testsupport::ScopedEnv socket("WAYLAND_SOCKET", s.wayland_socket);
    std::string program = SCANPANE_DEMO_PATH;
    testsupport::ChildOptions options;
    if (s.descriptors > 0) {
        const std::string limit = std::to_string(s.descriptors);
        options.arguments = {"--nofile=" + limit + ":" + limit, "--", program};
        program = "/usr/bin/prlimit";
    }
    testsupport::ChildProcess demo(program, std::nullopt, options);
    ASSERT_TRUE(demo.started());
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), std::regex_replace(s.said, std::regex("NAME"), desktop.socket));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DemoStartedAmiss,
    testing::Values(
        Start{"WaylandSocketOfStandardError", "2", 0,
              "ScanpaneDemo: WAYLAND_SOCKET=2 names the standard error, not a Wayland compositor's socket.\n"},
        Start{"WaylandSocketNotOpen", "9", 0, "ScanpaneDemo: WAYLAND_SOCKET=9 names a descriptor that is not open.\n"},
        Start{"WaylandSocketNoNumber", "wayland-0", 0, "ScanpaneDemo: WAYLAND_SOCKET=wayland-0 names no descriptor.\n"},
        Start{"SixDescriptors", nullptr, 6,
              "ScanpaneDemo: too few file descriptors left for windows on the Wayland compositor NAME "
              "(the limit is ulimit -n).\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A configure that comes with the frame callback a present waits for (a compositor's
// resize at its repaint): the frame then committed, as every one after it, is a buffer
// of the size just acked, not of the one the present knew.
TEST(DemoResizedWhileAFrameWaits, CommitsOnlyBuffersOfTheSizeItAcked)
{
    const OnTheFakeCompositor setting;
    testsupport::FakeCompositor compositor({"--reconfigure", "300x200"});
    ASSERT_FALSE(compositor.socket().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(demo.started());
    // The form's content is the configured size less the title bar libdecor draws.
    const std::regex resized("(.|\n)*toplevel buffer 300x[0-9]+\n(.|\n)*");
    ASSERT_TRUE(PollUntil([&] { return std::regex_match(compositor.Said(), resized) || !demo.Running(); }, 20s))
        << "the form never took the width of 300; the compositor said: " << compositor.Said();
    ASSERT_TRUE(demo.Running()) << "ScanpaneDemo ended; its standard error: " << demo.Stderr();
    kill(demo.pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), "");
    EXPECT_EQ(compositor.Said().find("then committed"), std::string::npos) << compositor.Said();
}

// A compositor that tiles the window at its first frame shows nothing of it until a
// buffer of the tile's size comes (sway does): the demo does not wait for that frame's
// callback, it draws at the new size at once.
TEST(DemoTiledAtItsFirstFrame, CommitsTheTilesSizeWithoutThatFramesCallback)
{
    const OnTheFakeCompositor setting;
    testsupport::FakeCompositor compositor({"--tile", "300x200"});
    ASSERT_FALSE(compositor.socket().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(demo.started());
    // The form's content is the configured size less the title bar libdecor draws.
    const std::regex tiled("(.|\n)*toplevel buffer 366x270\n(.|\n)*toplevel buffer 300x[0-9]+\n(.|\n)*");
    ASSERT_TRUE(PollUntil([&] { return std::regex_match(compositor.Said(), tiled) || !demo.Running(); }, 20s))
        << "the form never took the tile's width of 300; the compositor said: " << compositor.Said();
    kill(demo.pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), "");
}

// A compositor that makes the picture of each new buffer size from the buffer it first
// repaints as if its rows were packed, and then copies only what was damaged (KWin 5.27
// with wl_shm): whether shown, resized or at a fractional scale, every picture it makes
// of the form is the buffer it shows.
struct PictureCase {
    const char* name;
    std::vector<std::string> options;  // the fake compositor's, beside --packed-pictures
    const char* size;                  // a regular expression for the form's last size
    friend void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }
};

class DemoOnPackedPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(DemoOnPackedPictures, EveryPictureIsItsBuffer)
{
    const PictureCase& c = GetParam();
    const OnTheFakeCompositor setting;
    std::vector<std::string> options{"--packed-pictures"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    testsupport::FakeCompositor compositor(options);
    ASSERT_FALSE(compositor.socket().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(demo.started());
    // Five repaints at the last size: the first of it and frames drawn over it since.
    const std::regex picture(std::string("picture [0-9]+ of ") + c.size + ": ");
    ASSERT_TRUE(PollUntil(
        [&] {
            const std::string said = compositor.Said();
            return std::distance(std::sregex_iterator(said.begin(), said.end(), picture), std::sregex_iterator()) >=
                       5 ||
                   !demo.Running();
        },
        20s))
        << "no five pictures of " << c.size << "; the compositor said: " << compositor.Said();
    kill(demo.pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), "");
    const std::string said = compositor.Said();
    EXPECT_FALSE(std::regex_search(said, std::regex(": [1-9][0-9]* pixels differ"))) << said;
}

INSTANTIATE_TEST_SUITE_P(Packed, DemoOnPackedPictures,
                         testing::Values(PictureCase{"Shown", {}, "366x270"},
                                         // The form's content is the configured size less the title bar libdecor draws.
                                         PictureCase{"Resized", {"--reconfigure", "300x200"}, "300x[0-9]+"},
                                         PictureCase{"AtScale1point5", {"--fractional", "180"}, "549x405"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compositor that never answers a frame callback: the first frame is committed, and
// then the demo waits for the compositor to show it, asleep in poll rather than looping;
// a quit signal still wakes it.
TEST(DemoWithoutFrameCallbacks, SleepsInPollAfterItsFirstFrameAndStillQuits)
{
    const OnTheFakeCompositor setting;
    testsupport::FakeCompositor compositor({"--no-frames"});
    ASSERT_FALSE(compositor.socket().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, std::nullopt);
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(
        PollUntil([&] { return compositor.Said().find("toplevel buffer 366x270\n") != std::string::npos; }, 20s))
        << "the form never showed; ScanpaneDemo's standard error: " << demo.Stderr();
    EXPECT_TRUE(PollUntil([&] { return testsupport::BlockedInPoll(demo.pid(), demo.pid()); }, 20s))
        << "ScanpaneDemo does not sleep while its frame is not shown";
    kill(demo.pid(), SIGTERM);
    const std::optional<ChildExit> exit = demo.WaitExit(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), "");
}

}  // namespace
