// Real forms, error boxes and the message loop on the Wayland window system, against sway
// headless (which tiles and names its windows, and closes them on request): a form is a
// toplevel named by its caption and the program, takes the size the compositor gives it,
// keeps its client area on the screen, and closes on the compositor's request; the error
// box is dismissed by its close request, by Enter and by Escape. The loop runs on the
// test's thread; the user (swaymsg, wtype) on another.
#include <gtest/gtest.h>

#include <errno.h>  // program_invocation_short_name
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"
#include "support/direct_draw_session.h"
#include "support/wayland_desktop.h"
#include "support/wayland_form_fixture.h"
#include "support/x_window_probe.h"
#include "wayland/window_system.h"
#include "wayland/connection.h"

using namespace kernel;
using namespace vcl;

namespace {

using namespace std::chrono_literals;
using testsupport::PollUntil;

class WaylandFormTest : public testsupport::WaylandFormFixture {
protected:
    void SetUp() override { OpenForm(247, 119, 374, 297, "Form1"); }

    // Shows the form and runs the loop until the compositor has configured it.
    void ShowAndSettle()
    {
        form_->Show();
        ASSERT_TRUE(PollUntil([&] {
            app_->ProcessMessages();
            return form_->WindowViewable();
        })) << "the compositor never configured the form";
    }

    // This process's window called title in sway's tree, from its node's start.
    std::size_t Node(const std::string& tree, const std::string& title) const
    {
        const std::size_t name = tree.find("\"name\": \"" + title + "\"");
        return name == std::string::npos ? name : tree.rfind("\"rect\":", name);
    }

    // The user on a thread of its own, once cond holds (or 10 s have passed).
    void Later(std::function<bool()> cond, std::function<void()> act)
    {
        user_ = std::thread([cond = std::move(cond), act = std::move(act)] {
            PollUntil(cond);
            act();
        });
    }
    void JoinUser()
    {
        if (user_.joinable()) user_.join();
    }

    std::thread user_;
};

TEST_F(WaylandFormTest, AFormIsAToplevelOfItsCaptionThatTakesTheSizeGivenAndStaysOnTheScreen)
{
    ShowAndSettle();
    const int scale = wayland::Connection::Shared()->output_scale();
    std::string tree;
    ASSERT_TRUE(PollUntil([&] {
        app_->ProcessMessages();
        tree = testsupport::SwayMsg(desktop_, "-t get_tree");
        const std::size_t node = Node(tree, "Form1");
        return node != std::string::npos &&
               form_->ClientWidth() ==
                   testsupport::SwayNumber(tree, tree.find("\"window_rect\":", node), "width") * scale;
    })) << "the form did not take sway's size; its client width is "
        << form_->ClientWidth();
    const std::size_t node = Node(tree, "Form1");
    EXPECT_NE(tree.find("\"app_id\": \"" + std::string(program_invocation_short_name) + "\"", node), std::string::npos);
    const std::size_t window = tree.find("\"window_rect\":", node);
    EXPECT_EQ(form_->ClientHeight(), testsupport::SwayNumber(tree, window, "height") * scale);
    // Tiled over the whole output: the place asked for is moved as little as needed.
    const POINT origin = form_->ClientOrigin();
    EXPECT_EQ(origin.x, std::min(247 * scale, 1280 - form_->ClientWidth()));
    EXPECT_EQ(origin.y, std::min(119 * scale, 1024 - form_->ClientHeight()));
}

TEST_F(WaylandFormTest, TheCompositorsCloseRequestClosesTheMainFormAndEndsRun)
{
    Later([&] { return testsupport::SwayMsg(desktop_, "-t get_tree").find("\"Form1\"") != std::string::npos; },
          [&] { testsupport::SwayMsg(desktop_, "'[title=\"Form1\"] kill'"); });
    app_->Run();
    JoinUser();
    EXPECT_FALSE(form_->Visible());
}

// Mappings of this process's memfd pools of exactly `bytes` (rounded to pages).
int PoolsOfSize(std::size_t bytes)
{
    const std::size_t page = 4096;
    const std::size_t mapped = (bytes + page - 1) / page * page;
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        if (line.find("/memfd:scanpane-wayland") == std::string::npos ||
            std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2)
            continue;
        count += end - start == mapped;
    }
    return count;
}

// The black buffer a form shows before the display driver presents, and the driver's
// packed copy that shows its first frame: their memory goes once the compositor lets go
// of them for the driver's own buffers.
TEST_F(WaylandFormTest, TheFirstBuffersGoOnceTheDriversOwnReplaceThem)
{
    ASSERT_NO_FATAL_FAILURE(ShowAndSettle());
    const std::size_t blank = std::size_t(form_->ClientWidth()) * 4 * std::size_t(form_->ClientHeight());
    EXPECT_EQ(PoolsOfSize(blank), 1);
    const POINT origin = form_->ClientOrigin();
    const RECT client{origin.x, origin.y, origin.x + form_->ClientWidth(), origin.y + form_->ClientHeight()};
    testsupport::DirectDrawSession session;
    ASSERT_EQ(session.surface_result, ddraw::DD_OK);
    // Frames, each a pixel changed, until the copy's frame callback has come and the next
    // frame replaced it.
    std::uint32_t frame = 0;
    EXPECT_TRUE(PollUntil(
        [&] {
            app_->ProcessMessages();
            ddraw::DDSURFACEDESC desc;
            if (session.Lock(&client, desc) == ddraw::DD_OK) {
                *static_cast<std::uint32_t*>(desc.lpSurface) = ++frame;
                EXPECT_EQ(session.Unlock(desc), ddraw::DD_OK);
            }
            return PoolsOfSize(blank) == 0;
        },
        30s))
        << "the black buffer's or the packed copy's memory is kept";
}

TEST_F(WaylandFormTest, AQuitSignalEndsRun)
{
    Later([&] { return form_->WindowViewable(); }, [] { kill(getpid(), SIGTERM); });
    app_->Run();
    JoinUser();
}

struct Dismissal {
    const char* name;
    const char* command;  // swaymsg's, or wtype's with its arguments
    friend void PrintTo(const Dismissal& d, std::ostream* out) { *out << d.name; }
};

class WaylandErrorBoxTest : public WaylandFormTest, public testing::WithParamInterface<Dismissal> {};

TEST_P(WaylandErrorBoxTest, TheBoxUnderTheTitleOverTheFormIsDismissedAndTheLoopGoesOn)
{
    ShowAndSettle();
    const std::string title = "Box test";
    std::atomic<bool> box_seen{false};
    Later(
        [&] {
            // Shown, and given the keyboard: keys go to it from then on.
            const std::string tree = testsupport::SwayMsg(desktop_, "-t get_tree");
            const std::size_t name = tree.find("\"name\": \"" + title + "\"");
            box_seen = name != std::string::npos;
            return box_seen && tree.compare(tree.rfind("\"focused\":", name), 16, "\"focused\": true") == 0;
        },
        [&] {
            const std::string command = GetParam().command;
            if (command.rfind("wtype", 0) == 0) {
                EXPECT_EQ(std::system(("WAYLAND_DISPLAY=" + desktop_.socket + " XDG_RUNTIME_DIR=" + desktop_.runtime +
                                       " " + command)
                                          .c_str()),
                          0);
            } else {
                testsupport::SwayMsg(desktop_, command);
            }
            // A box that did not go would hold the test until its time runs out: it is
            // closed after a while, and the test fails.
            if (!PollUntil(
                    [&] {
                        return testsupport::SwayMsg(desktop_, "-t get_tree").find("\"name\": \"" + title + "\"") ==
                               std::string::npos;
                    },
                    10s)) {
                ADD_FAILURE() << GetParam().name << " did not dismiss the box";
                testsupport::SwayMsg(desktop_, "'[title=\"Box test\"] kill'");
            }
        });
    app_->WindowSystem().ShowErrorBox(title, "ddErr_InvalidParams while locking the surface.");
    JoinUser();
    EXPECT_TRUE(box_seen) << "no box titled \"" << title << "\" in sway's tree";
    EXPECT_TRUE(PollUntil([&] {
        app_->ProcessMessages();
        return testsupport::SwayMsg(desktop_, "-t get_tree").find("\"name\": \"" + title + "\"") == std::string::npos;
    })) << "the box is still there";
    // The loop is told that the box went, and goes on.
    app_->WindowSystem().WaitMessage();
    EXPECT_TRUE(form_->WindowViewable());
}

INSTANTIATE_TEST_SUITE_P(Ways, WaylandErrorBoxTest,
                         // wtype's keyboard is the seat's only one: it waits before the key so
                         // that the program has taken the keyboard it brings.
                         testing::Values(Dismissal{"CloseRequest", "'[title=\"Box test\"] kill'"},
                                         Dismissal{"Enter", "wtype -s 1000 -k Return"},
                                         Dismissal{"Escape", "wtype -s 1000 -k Escape"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
