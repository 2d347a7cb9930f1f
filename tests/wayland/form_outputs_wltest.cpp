// A form on sway with outputs of different scales (wlswaytwo, and one more output the test
// makes): its client area is its logical size at the scale of the output
// it is on, and the form hears of each change as a resize in buffer pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/wayland_desktop.h"
#include "support/wayland_form_fixture.h"
#include "support/x_window_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::PollUntil;

class WaylandFormAcrossOutputs : public testsupport::WaylandFormFixture {
protected:
    void SetUp() override { ShowForm(247, 119, 366, 270, "Outputs"); }

    struct Seen {
        int x = -1;     // in sway's layout, logical
        int width = 0;  // logical
        int height = 0;
    };
    // The form's window as sway has it.
    Seen Window()
    {
        const std::string tree = testsupport::SwayMsg(desktop_, "-t get_tree");
        const std::size_t name = tree.find("\"name\": \"Outputs\"");
        if (name == std::string::npos) return {};
        const std::size_t rect = tree.rfind("\"rect\":", name);
        const std::size_t window = tree.rfind("\"window_rect\":", name);
        return {testsupport::SwayNumber(tree, rect, "x") + testsupport::SwayNumber(tree, window, "x"),
                testsupport::SwayNumber(tree, window, "width"), testsupport::SwayNumber(tree, window, "height")};
    }

    // Runs the loop until the form's client area is its window's logical size at scale,
    // where sway has the window inside [left, right) of its layout.
    void ExpectClientAreaAt(int scale, int left, int right, const char* where)
    {
        Seen seen;
        EXPECT_TRUE(PollUntil(
            [&] {
                app_->ProcessMessages();
                seen = Window();
                return seen.x >= left && seen.x < right && form_->ClientWidth() == seen.width * scale &&
                       form_->ClientHeight() == seen.height * scale;
            },
            20s))
            << where << ": the client area is " << form_->ClientWidth() << "x" << form_->ClientHeight()
            << " for a window of " << seen.width << "x" << seen.height << " at " << seen.x;
    }
};

TEST_F(WaylandFormAcrossOutputs, TheClientAreaIsTheLogicalSizeAtTheScaleOfTheOutputItIsOn)
{
    testsupport::SwayMsg(desktop_, "'[title=\"Outputs\"] floating enable'");
    ExpectClientAreaAt(1, 0, 1280, "on HEADLESS-1 at scale 1");
    testsupport::SwayMsg(desktop_, "'[title=\"Outputs\"] move to output HEADLESS-2'");
    ExpectClientAreaAt(2, 1280, 1920, "on HEADLESS-2 at scale 2");
    // An output at scale 3 that comes while the program runs.
    const std::string before = testsupport::SwayMsg(desktop_, "-t get_outputs");
    testsupport::SwayMsg(desktop_, "create_output");
    const std::string after = testsupport::SwayMsg(desktop_, "-t get_outputs");
    std::string made;
    for (std::size_t at = after.find("\"name\": \""); at != std::string::npos;
         at = after.find("\"name\": \"", at + 1)) {
        const std::string name = after.substr(at + 9, after.find('"', at + 9) - at - 9);
        if (before.find("\"" + name + "\"") == std::string::npos) made = name;
    }
    ASSERT_FALSE(made.empty()) << "sway made no output";
    testsupport::SwayMsg(desktop_, "output " + made + " resolution 1200x900 position 1920 0 scale 3");
    testsupport::SwayMsg(desktop_, "'[title=\"Outputs\"] move to output " + made + "'");
    ExpectClientAreaAt(3, 1920, 2320, "on the output at scale 3");
    testsupport::SwayMsg(desktop_, "'[title=\"Outputs\"] move to output HEADLESS-1'");
    ExpectClientAreaAt(1, 0, 1280, "back on HEADLESS-1");
    // sway 1.7 keeps a disabled output's global: the output is out of the way, not gone.
    testsupport::SwayMsg(desktop_, "output " + made + " disable");
}

}  // namespace
