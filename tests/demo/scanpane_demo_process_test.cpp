// ScanpaneDemo as a process among others, each test on an Xvfb of its own: started
// with standard descriptors closed, ended by the signals a terminal or a service
// manager sends, and left behind by a server that goes away.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/blocked_in_poll.h"
#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/handshake_breaker.h"
#include "support/reply_corrupter.h"
#include "support/private_xvfb.h"
#include "support/screen_pixels.h"
#include "support/sysv_shm.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::ChildOptions;
using testsupport::PollUntil;

using testsupport::kClientHeight;
using testsupport::kClientLeft;
using testsupport::kClientTop;
using testsupport::kClientWidth;

// The client area shows a frame, and then another: the animation runs.
bool Animating(Display* display)
{
    std::vector<std::uint32_t> first;
    const auto read = [&] {
        return testsupport::ReadScreen(display, kClientLeft, kClientTop, kClientWidth, kClientHeight).values;
    };
    // A frame: black but for at most 32 dots (one pixel each at this depth).
    const auto lit = [](const std::vector<std::uint32_t>& pixels) {
        int count = 0;
        for (std::uint32_t pixel : pixels) count += (pixel & 0xFFFFFFu) != 0;
        return count > 0 && count <= 32;
    };
    if (!PollUntil([&] { return lit(first = read()); }, 30s)) return false;
    return PollUntil(
        [&] {
            const auto later = read();
            return lit(later) && later != first;
        },
        30s);
}

// The demo's main thread waits in Xlib for the server: one descriptor, no timeout (its
// own loop polls the signals' pipe too, or with a timeout).
bool WaitsOnTheServer(pid_t demo)
{
    return PollUntil([&] { return testsupport::BlockedInPoll(demo, demo, 1); }, 30s);
}

// The demo on a private server, watched by a probe of the test's own.
class DemoProcess {
public:
    // wrapper: a program that runs ScanpaneDemo (its path comes last), as prlimit does.
    explicit DemoProcess(const ChildOptions& options = {}, const std::string& server_options = "",
                         const std::vector<std::string>& wrapper = {})
        : server_("1024x768x24", false, server_options)
    {
        if (server_.display().empty()) return;
        setenv("DISPLAY", server_.display().c_str(), 1);
        probe_ = std::make_unique<testsupport::XWindowProbe>();
        ChildOptions run = options;
        std::string program = SCANPANE_DEMO_PATH;
        if (!wrapper.empty()) {
            program = wrapper.front();
            run.arguments.assign(wrapper.begin() + 1, wrapper.end());
            run.arguments.push_back(SCANPANE_DEMO_PATH);
        }
        demo_ = std::make_unique<testsupport::ChildProcess>(program, server_.display(), run);
    }

    bool started() const { return probe_ && probe_->display() != nullptr && demo_ && demo_->started(); }
    testsupport::PrivateXvfb& server() { return server_; }
    testsupport::XWindowProbe& probe() { return *probe_; }
    testsupport::ChildProcess& demo() { return *demo_; }

    // The viewable top-level window called name, once it shows; 0 if it never does.
    Window WaitForWindow(const std::string& name)
    {
        Window found = 0;
        PollUntil(
            [&] {
                const Window window = probe_->FindByName(name);
                if (window != 0 && probe_->Viewable(window)) found = window;
                return found != 0 || !demo_->Running();
            },
            30s);
        EXPECT_NE(found, 0u) << "no window \"" << name << "\" appeared; ScanpaneDemo "
                             << (demo_->Running() ? "runs" : "has ended")
                             << "; its standard error: " << demo_->Stderr();
        return found;
    }

    bool Animating() { return ::Animating(probe_->display()); }

    // The error box of a lock refused because the form is partly off the screen.
    Window ProvokeTheErrorBox(Window form)
    {
        probe_->MoveResize(form, DisplayWidth(probe_->display(), 0) - 100, kClientTop, kClientWidth, kClientHeight);
        return WaitForWindow("ScanpaneDemo");
    }

    // The probe's connection must go before its server does: Xlib would end this
    // process on the broken connection.
    void CloseProbe() { probe_.reset(); }

    std::optional<ChildExit> WaitExit() { return demo_->WaitExit(30s); }

private:
    testsupport::PrivateXvfb server_;  // first: it outlives the probe and the demo
    std::unique_ptr<testsupport::XWindowProbe> probe_;
    std::unique_ptr<testsupport::ChildProcess> demo_;
};

// Whether the process handles (catches) or ignores a signal, from its status.
bool SignalIn(pid_t pid, const std::string& field, int number)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
        return ((mask >> (number - 1)) & 1u) != 0;
    }
    ADD_FAILURE() << "no " << field << " for process " << pid;
    return false;
}

// ---- descriptors 0, 1 and 2 closed at start ----

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    friend void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }
};

class DemoWithClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

// Nothing opened later takes their place: the error line neither goes into the X
// connection nor into the signal pipe, so the box shows, the loop goes on and a quit
// signal still ends it.
TEST_P(DemoWithClosedDescriptors, ShowsTheErrorBoxGoesOnAndEndsOnSigterm)
{
    DemoProcess run(ChildOptions{GetParam().closed, {}, {}});
    ASSERT_TRUE(run.started());
    const Window form = run.WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    const Window box = run.ProvokeTheErrorBox(form);
    ASSERT_NE(box, 0u);

    run.probe().MoveResize(form, kClientLeft, kClientTop, kClientWidth, kClientHeight);
    run.probe().SendKey(box, XK_Return);
    EXPECT_TRUE(PollUntil([&] { return !run.probe().Viewable(box); })) << "Enter did not dismiss the box";
    EXPECT_TRUE(run.Animating()) << "the animation did not resume after the box";
    ASSERT_TRUE(run.demo().Running());

    kill(run.demo().pid(), SIGTERM);
    const auto exit = run.WaitExit();
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end on SIGTERM";
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
}

INSTANTIATE_TEST_SUITE_P(, DemoWithClosedDescriptors,
                         ::testing::Values(ClosedCase{"StandardErrorClosed", {2}},
                                           ClosedCase{"AllThreeClosed", {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- quit signals ----

struct QuitCase {
    const char* name;
    int number;
    friend void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }
};

class DemoQuitSignal : public ::testing::TestWithParam<QuitCase> {};

TEST_P(DemoQuitSignal, ClosesTheFormAndExits0)
{
    DemoProcess run;
    ASSERT_TRUE(run.started());
    const Window form = run.WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    kill(run.demo().pid(), GetParam().number);
    const auto exit = run.WaitExit();
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end";
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit) << "; standard error: " << run.demo().Stderr();
    EXPECT_EQ(run.demo().Stderr(), "");
    EXPECT_EQ(run.probe().FindByName("Form1"), 0u);
}

INSTANTIATE_TEST_SUITE_P(, DemoQuitSignal,
                         ::testing::Values(QuitCase{"SIGHUP", SIGHUP}, QuitCase{"SIGTERM", SIGTERM},
                                           QuitCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// As under nohup: a hangup the program started with ignored stays ignored.
TEST(DemoIgnoredHangup, StaysIgnoredAndSigtermStillEndsIt)
{
    DemoProcess run(ChildOptions{{}, {SIGHUP}, {}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitForWindow("Form1"), 0u);  // the handlers are installed by now
    const pid_t pid = run.demo().pid();
    EXPECT_TRUE(SignalIn(pid, "SigIgn", SIGHUP));
    EXPECT_FALSE(SignalIn(pid, "SigCgt", SIGHUP));
    EXPECT_TRUE(SignalIn(pid, "SigCgt", SIGTERM));

    kill(pid, SIGHUP);
    EXPECT_TRUE(run.Animating());
    ASSERT_TRUE(run.demo().Running());
    kill(pid, SIGTERM);
    const auto exit = run.WaitExit();
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end on SIGTERM";
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
}

// ---- the X server goes away ----

enum class Loss { Kill, Terminate, KillUnderTheErrorBox, StopThenKill };

struct LossCase {
    const char* name;
    Loss loss;
    friend void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }
};

class DemoLosingItsServer : public ::testing::TestWithParam<LossCase> {};

// One line naming the display, exit code 1, whatever the program was doing.
TEST_P(DemoLosingItsServer, SaysSoOnceAndExits1)
{
    const Loss loss = GetParam().loss;
    DemoProcess run;
    ASSERT_TRUE(run.started());
    const Window form = run.WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(run.Animating());
    std::string expected;
    if (loss == Loss::KillUnderTheErrorBox) {
        ASSERT_NE(run.ProvokeTheErrorBox(form), 0u);
        expected = "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n";
        ASSERT_TRUE(PollUntil([&] { return run.demo().Stderr() == expected; })) << run.demo().Stderr();
    }
    run.CloseProbe();

    const pid_t server = run.server().pid();
    ASSERT_GT(server, 0);
    if (loss == Loss::StopThenKill) {
        kill(server, SIGSTOP);
        EXPECT_TRUE(WaitsOnTheServer(run.demo().pid())) << "ScanpaneDemo never waited on the stopped server";
    }
    kill(server, loss == Loss::Terminate ? SIGTERM : SIGKILL);

    const auto exit = run.WaitExit();
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << run.demo().Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
    expected += "ScanpaneDemo: lost the connection to the X server " + run.server().display() + ".\n";
    EXPECT_EQ(run.demo().Stderr(), expected);
}

INSTANTIATE_TEST_SUITE_P(, DemoLosingItsServer,
                         ::testing::Values(LossCase{"ServerKilled", Loss::Kill},
                                           LossCase{"ServerTerminated", Loss::Terminate},
                                           LossCase{"ServerKilledUnderTheErrorBox", Loss::KillUnderTheErrorBox},
                                           LossCase{"ServerStoppedThenKilled", Loss::StopThenKill}),
                         [](const auto& info) { return std::string(info.param.name); });

// Lost while a lock reads through the socket (no MIT-SHM) what another program keeps
// drawing over the form: the reads beneath Xlib learn of it first, and nothing may then
// touch the dead display (an error box would).
TEST(DemoLosingItsServerMidRead, SaysSoOnceAndExits1AtAnyMoment)
{
    std::minstd_rand random(20261218);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DemoProcess run({}, "-extension MIT-SHM");
        ASSERT_TRUE(run.started());
        ASSERT_NE(run.WaitForWindow("Form1"), 0u);
        // The kill comes while frames are locked, and so read, with the racer drawing.
        ASSERT_TRUE(run.Animating()) << "its standard error: " << run.demo().Stderr();
        testsupport::ChildProcess racer(
            SCANPANE_RACER_PATH, run.server().display(),
            ChildOptions{{},
                         {},
                         {"0", std::to_string(kClientLeft), std::to_string(kClientTop), std::to_string(kClientWidth),
                          std::to_string(kClientHeight), "20", "2000"}});
        ASSERT_TRUE(racer.started());
        ASSERT_TRUE(racer.WaitStderr("racing", 30s)) << racer.Stderr();
        run.CloseProbe();
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
        kill(run.server().pid(), SIGKILL);
        const auto exit = run.WaitExit();
        ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << run.demo().Stderr();
        EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit) << "; its standard error: " << run.demo().Stderr();
        EXPECT_EQ(run.demo().Stderr(),
                  "ScanpaneDemo: lost the connection to the X server " + run.server().display() + ".\n");
    }
}

// ---- quit signals, whatever the program is doing ----

// The line said when a quit signal's grace time runs out.
const std::string kGraceLine = "ScanpaneDemo: the display did not answer in time; quitting without it.\n";

struct StuckCase {
    const char* name;
    bool stopped_before_start;  // else stopped once the demo animates
    int signal;
    friend void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }
};

class DemoQuitWhileStuck : public ::testing::TestWithParam<StuckCase> {};

// The handlers are there from the program's first moment, and a server that stops
// answering (blocked in the handshake, or in a round trip of a frame) cannot keep it.
TEST_P(DemoQuitWhileStuck, EndsWithinTheGraceTimeAndLeavesNothing)
{
    const StuckCase& c = GetParam();
    testsupport::PrivateXvfb server("1024x768x24");
    ASSERT_FALSE(server.display().empty());
    if (c.stopped_before_start) kill(server.pid(), SIGSTOP);
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, server.display());
    ASSERT_TRUE(demo.started());
    const pid_t pid = demo.pid();
    ASSERT_TRUE(PollUntil([&] { return SignalIn(pid, "SigCgt", c.signal); })) << "no handler";
    if (!c.stopped_before_start) {
        setenv("DISPLAY", server.display().c_str(), 1);
        {
            testsupport::XWindowProbe probe;
            ASSERT_TRUE(PollUntil([&] {
                const Window form = probe.FindByName("Form1");
                return form != 0 && probe.Viewable(form);
            }));
            ASSERT_TRUE(Animating(probe.display())) << "its standard error: " << demo.Stderr();
        }
        kill(server.pid(), SIGSTOP);
    }
    EXPECT_TRUE(WaitsOnTheServer(pid)) << "ScanpaneDemo never waited on the stopped server";
    kill(pid, c.signal);
    const auto exit = demo.WaitExit(5s);
    kill(server.pid(), SIGCONT);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), kGraceLine);
    EXPECT_TRUE(testsupport::SegmentsCreatedBy(pid).empty());
}

INSTANTIATE_TEST_SUITE_P(, DemoQuitWhileStuck,
                         ::testing::Values(StuckCase{"SigtermInTheHandshake", true, SIGTERM},
                                           StuckCase{"SigintInTheHandshake", true, SIGINT},
                                           StuckCase{"SigtermInAFrame", false, SIGTERM},
                                           StuckCase{"SighupInAFrame", false, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

class DemoWithFewDescriptors : public ::testing::TestWithParam<int> {};

// With no descriptor to spare for the signals' pipe (ulimit -n 4 or 5 leaves one for the
// X connection, and none or one more) the program runs, and a quit signal still ends it.
TEST_P(DemoWithFewDescriptors, RunsAndEndsOnSigterm)
{
    const std::string limit = "--nofile=" + std::to_string(GetParam()) + ":" + std::to_string(GetParam());
    DemoProcess run({}, "", {"/usr/bin/prlimit", limit, "--"});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitForWindow("Form1"), 0u);
    EXPECT_TRUE(run.Animating());
    EXPECT_TRUE(SignalIn(run.demo().pid(), "SigCgt", SIGTERM));
    kill(run.demo().pid(), SIGTERM);
    const auto exit = run.WaitExit();
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end on SIGTERM";
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << Describe(*exit);
    EXPECT_EQ(run.demo().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(, DemoWithFewDescriptors, ::testing::Values(4, 5),
                         [](const auto& info) { return "Limit" + std::to_string(info.param); });

// ---- a server lost inside XOpenDisplay ----

TEST(DemoLosingItsServerInTheHandshake, SaysSoInTheProgramsWordsAndExits1)
{
    testsupport::PrivateXvfb server("640x480x24");
    ASSERT_FALSE(server.display().empty());
    testsupport::HandshakeBreaker breaker(server.display());
    ASSERT_FALSE(breaker.display().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, breaker.display());
    const auto exit = demo.WaitExit(10s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
    EXPECT_EQ(demo.Stderr(), "ScanpaneDemo: lost the connection to the X server " + breaker.display() + ".\n");
}

// ---- a server whose reply makes no sense ----

// A reply stamped with a request not made yet, at the connection's start, its first
// frames and later: the library drops the connection, the program says it lost it and
// exits 1, leaving nothing allocated behind (the ASan build's leak check runs at exit).
class DemoGivenACorruptReply : public ::testing::TestWithParam<int> {};

TEST_P(DemoGivenACorruptReply, SaysItLostTheServerAndExits1)
{
    testsupport::PrivateXvfb server("640x480x24");
    ASSERT_FALSE(server.display().empty());
    testsupport::ReplyCorrupter corrupter(server.display(), GetParam());
    ASSERT_FALSE(corrupter.display().empty());
    testsupport::ChildProcess demo(SCANPANE_DEMO_PATH, corrupter.display());
    const auto exit = demo.WaitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << demo.Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit) << "; its standard error: " << demo.Stderr();
    EXPECT_EQ(demo.Stderr(), "ScanpaneDemo: lost the connection to the X server " + corrupter.display() + ".\n");
}

INSTANTIATE_TEST_SUITE_P(, DemoGivenACorruptReply, ::testing::Values(1, 5, 40, 400),
                         [](const auto& info) { return "Reply" + std::to_string(info.param); });

// ---- other programs taking the program's windows and resources ----

struct DestroyCase {
    const char* name;
    bool under_the_error_box;
    friend void PrintTo(const DestroyCase& c, std::ostream* out) { *out << c.name; }
};

class DemoFormWindowDestroyed : public ::testing::TestWithParam<DestroyCase> {};

// Another client destroys Form1's window (any client may): one line saying so, exit 1.
TEST_P(DemoFormWindowDestroyed, SaysSoOnceAndExits1)
{
    DemoProcess run;
    ASSERT_TRUE(run.started());
    const Window form = run.WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(run.Animating());
    std::string expected;
    if (GetParam().under_the_error_box) {
        ASSERT_NE(run.ProvokeTheErrorBox(form), 0u);
        expected = "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n";
        ASSERT_TRUE(PollUntil([&] { return run.demo().Stderr() == expected; })) << run.demo().Stderr();
    }
    XDestroyWindow(run.probe().display(), form);
    run.probe().Sync();
    const auto exit = run.WaitExit();
    ASSERT_TRUE(exit.has_value()) << "ScanpaneDemo did not end; its standard error: " << run.demo().Stderr();
    EXPECT_EQ(*exit, (ChildExit{1, 0})) << Describe(*exit);
    EXPECT_EQ(run.demo().Stderr(),
              expected + "ScanpaneDemo: the window \"Form1\" was destroyed by another X client.\n");
}

INSTANTIATE_TEST_SUITE_P(, DemoFormWindowDestroyed,
                         ::testing::Values(DestroyCase{"WhileAnimating", false}, DestroyCase{"UnderTheErrorBox", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another client destroys the error box: it counts as dismissed, and the program goes on.
TEST(DemoErrorBoxDestroyed, CountsAsDismissed)
{
    DemoProcess run;
    ASSERT_TRUE(run.started());
    const Window form = run.WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    const Window box = run.ProvokeTheErrorBox(form);
    ASSERT_NE(box, 0u);
    run.probe().MoveResize(form, kClientLeft, kClientTop, kClientWidth, kClientHeight);
    XDestroyWindow(run.probe().display(), box);
    run.probe().Sync();
    EXPECT_TRUE(run.Animating());
    EXPECT_TRUE(run.demo().Running());
    EXPECT_EQ(run.demo().Stderr(), "ScanpaneDemo: ddErr_InvalidParams while locking the surface.\n");
}

// Another client frees every GC and pixmap and detaches every shared segment it can name
// of the program's: frames go on, with no error box and nothing said.
TEST(DemoResourcesFreed, FramesGoOnWithoutABox)
{
    DemoProcess run;
    ASSERT_TRUE(run.started());
    const Window form = run.WaitForWindow("Form1");
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(run.Animating());
    xcb_connection_t* xcb = XGetXCBConnection(run.probe().display());
    // Every client's ids share its base; the mask is the server's, the same for all.
    const XID base = form & ~XID{xcb_get_setup(xcb)->resource_id_mask};
    for (int round = 0; round < 3; ++round) {
        for (XID id = base + 1; id < base + 0x400; ++id) {
            if (id == form) continue;
            xcb_free_gc(xcb, static_cast<xcb_gcontext_t>(id));
            xcb_free_pixmap(xcb, static_cast<xcb_pixmap_t>(id));
            xcb_shm_detach(xcb, static_cast<xcb_shm_seg_t>(id));
        }
        std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
        EXPECT_TRUE(run.Animating());
    }
    // An absence: a box slower than this only lets the test pass, never fail, wrongly.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run.probe().FindByName("ScanpaneDemo"), 0u) << "an error box appeared";
    EXPECT_TRUE(run.demo().Running());
    EXPECT_EQ(run.demo().Stderr(), "");
}

}  // namespace
