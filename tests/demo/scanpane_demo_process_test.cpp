// ScanpaneDemo as a process among others, each test on an Xvfb of its own: started
// with standard descriptors closed, ended by the signals a terminal or a service
// manager sends, and left behind by a server that goes away.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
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

#include "support/child_process.h"
#include "support/demo_frames.h"
#include "support/private_xvfb.h"
#include "support/screen_pixels.h"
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

// The demo on a private server, watched by a probe of the test's own.
class DemoProcess {
public:
    explicit DemoProcess(const ChildOptions& options = {}, const std::string& server_options = "")
        : server_("1024x768x24", false, server_options)
    {
        if (server_.display().empty()) return;
        setenv("DISPLAY", server_.display().c_str(), 1);
        probe_ = std::make_unique<testsupport::XWindowProbe>();
        demo_ = std::make_unique<testsupport::ChildProcess>(SCANPANE_DEMO_PATH, server_.display(), options);
    }

    bool started() const { return probe_ && probe_->display() != nullptr && demo_ && demo_->started(); }
    testsupport::PrivateXvfb& server() { return server_; }
    testsupport::XWindowProbe& probe() { return *probe_; }
    testsupport::ChildProcess& demo() { return *demo_; }

    // The viewable top-level window called name, once it shows; 0 if it never does.
    Window WaitForWindow(const std::string& name)
    {
        Window found = 0;
        PollUntil([&] {
            const Window window = probe_->FindByName(name);
            if (window != 0 && probe_->Viewable(window)) found = window;
            return found != 0 || !demo_->Running();
        });
        EXPECT_NE(found, 0u) << "no window \"" << name << "\" appeared; ScanpaneDemo "
                             << (demo_->Running() ? "runs" : "has ended") << "; its standard error: "
                             << demo_->Stderr();
        return found;
    }

    // The client area shows a frame, and then another: the animation runs.
    bool Animating()
    {
        std::vector<std::uint32_t> first;
        const auto read = [&] {
            return testsupport::ReadScreen(probe_->display(), kClientLeft, kClientTop, kClientWidth,
                                           kClientHeight)
                .values;
        };
        // A frame: black but for at most 32 dots (one pixel each at this depth).
        const auto lit = [](const std::vector<std::uint32_t>& pixels) {
            int count = 0;
            for (std::uint32_t pixel : pixels) count += (pixel & 0xFFFFFFu) != 0;
            return count > 0 && count <= 32;
        };
        if (!PollUntil([&] { return lit(first = read()); })) return false;
        return PollUntil([&] {
            const auto later = read();
            return lit(later) && later != first;
        });
    }

    // The error box of a lock refused because the form is partly off the screen.
    Window ProvokeTheErrorBox(Window form)
    {
        probe_->MoveResize(form, DisplayWidth(probe_->display(), 0) - 100, kClientTop, kClientWidth,
                           kClientHeight);
        return WaitForWindow("ScanpaneDemo");
    }

    // The probe's connection must go before its server does: Xlib would end this
    // process on the broken connection.
    void CloseProbe() { probe_.reset(); }

    std::optional<ChildExit> WaitExit() { return demo_->WaitExit(10s); }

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
        // Long enough for the program to wait on the stopped server.
        std::this_thread::sleep_for(300ms);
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
        testsupport::ChildProcess racer(
            SCANPANE_RACER_PATH, run.server().display(),
            ChildOptions{{}, {}, {"0", std::to_string(kClientLeft), std::to_string(kClientTop),
                                  std::to_string(kClientWidth), std::to_string(kClientHeight), "20", "2000"}});
        ASSERT_TRUE(racer.started());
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

}  // namespace
