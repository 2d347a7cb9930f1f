// Locks taken while another program draws as fast as the server lets it, on a real server,
// by every transfer way and both present ways: every lock's memory is one picture the
// screen showed, never part of one and the rest of another, however the damage tracking
// splits its reads.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "x11/display_driver.h"
#include "support/child_process.h"
#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

namespace {

using testsupport::ReadLocked;
using testsupport::WriteLocked;

constexpr int kCorner = 20;  // the racer's small fill, at the rectangle's top-left
constexpr std::uint32_t kTag = 0xF00000;
constexpr std::uint32_t kCornerFill = 0x100000;  // as x_racer colours them
constexpr std::uint32_t kOurFrame = 0x300000;
// The most the other program rests between rounds, in microseconds: in quiet moments the
// damage tracking goes back to reading only what changed, where the race lies.
constexpr int kRest = 3000;
// Every this many locks, one is taken while the other program holds its corner.
constexpr std::uint32_t kHoldEvery = 50;
// How long the other program may take to answer, on the busiest machine.
constexpr std::chrono::seconds kPatience{30};

using Param = std::tuple<ddraw::X11Transfer, ddraw::X11Present>;

class X11RacingDrawing : public testing::TestWithParam<Param> {};

TEST_P(X11RacingDrawing, EveryLockHoldsOnePictureOfTheScreen)
{
    const auto [transfer, present] = GetParam();
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    const RECT r{200, 100, 500, 300};
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;

    // In the window way the rectangle is a window of this program's, listed in the
    // registry as the window system would list it; the other program draws into it.
    Window window = None;
    if (present == ddraw::X11Present::Window) {
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;
        attributes.override_redirect = True;
        window = XCreateWindow(display, connection->root(), r.left, r.top, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap | CWOverrideRedirect, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        connection->windows().Update(x11::ProgramWindow{window, r.left, r.top, static_cast<unsigned>(width),
                                                        static_cast<unsigned>(height), true});
    }

    auto driver = ddraw::MakeX11Driver(transfer, present);
    {
        testsupport::DirectDrawSession session(driver.get());
        ASSERT_EQ(session.surface_result, DD_OK);
        // One picture to start from: the rectangle in this program's colour.
        DDSURFACEDESC first;
        ASSERT_EQ(session.Lock(&r, first), DD_OK);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) WriteLocked(first, px, py, kOurFrame);
        ASSERT_EQ(session.Unlock(first), DD_OK);
        const std::string target = window == None ? "0" : std::to_string(window);
        const int x = window == None ? r.left : 0;
        const int y = window == None ? r.top : 0;
        testsupport::ChildProcess racer(
            SCANPANE_RACER_PATH, testsupport::UseXvfbDisplay(),
            testsupport::ChildOptions{{},
                                      {},
                                      {target, std::to_string(x), std::to_string(y), std::to_string(width),
                                       std::to_string(height), std::to_string(kCorner), std::to_string(kRest)}});
        ASSERT_TRUE(racer.started());
        ASSERT_TRUE(racer.WaitStderr("racing\n", kPatience)) << racer.Stderr();

        // Whether a lock's memory is one picture: a corner fill over the rest, or one colour.
        const auto one_picture = [&](const DDSURFACEDESC& desc, std::uint32_t& corner, std::uint32_t& rest) {
            corner = ReadLocked(desc, 0, 0) & 0xFFFFFF;
            rest = ReadLocked(desc, width - 1, height - 1) & 0xFFFFFF;
            if (corner != rest && (corner & kTag) != kCornerFill) return false;
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px)
                    if ((ReadLocked(desc, px, py) & 0xFFFFFF) != (px < kCorner && py < kCorner ? corner : rest))
                        return false;
            return true;
        };
        int locks = 0;
        int torn = 0;
        int holds = 0;
        std::string first_torn;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (std::uint32_t frame = 0; std::chrono::steady_clock::now() < until; ++frame) {
            // Now and then the other program holds its corner on the screen and says so:
            // a lock from then on must show it, which shows the locks see its drawing.
            const bool held = frame % kHoldEvery == 0;
            if (held) {
                ASSERT_EQ(kill(racer.pid(), SIGUSR1), 0);
                ASSERT_TRUE(racer.WaitStderr("held " + std::to_string(++holds) + "\n", kPatience)) << racer.Stderr();
                // The lock knows what the server had drawn at this program's last round trip.
                XSync(display, False);
            }
            DDSURFACEDESC desc;
            ASSERT_EQ(session.Lock(&r, desc), DD_OK);
            ++locks;
            std::uint32_t corner = 0;
            std::uint32_t rest = 0;
            if (!one_picture(desc, corner, rest)) {
                if (torn++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "corner %06X, far corner %06X", corner, rest);
                    first_torn = text;
                }
            } else if (held) {
                EXPECT_NE(corner, rest) << "lock " << locks << ", taken while the other program held its corner, "
                                        << "shows one colour, " << std::hex << corner;
            }
            // This program's own frame, all of it in a new colour.
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px) WriteLocked(desc, px, py, kOurFrame | (frame & 0xFFFFF));
            ASSERT_EQ(session.Unlock(desc), DD_OK);
            if (held) {
                ASSERT_EQ(kill(racer.pid(), SIGUSR1), 0);
            }
        }
        ASSERT_TRUE(racer.Running()) << racer.Stderr();
        racer.Kill();
        EXPECT_EQ(torn, 0) << "of " << locks << " locks; the first: " << first_torn;
    }
    if (window != None) {
        connection->windows().Remove(window);
        XDestroyWindow(display, window);
        XSync(display, False);
    }
}

std::string RaceName(const testing::TestParamInfo<Param>& info)
{
    return std::string(ddraw::WayName(std::get<0>(info.param))) +
           (std::get<1>(info.param) == ddraw::X11Present::Window ? "IntoAWindow" : "OntoTheRoot");
}

INSTANTIATE_TEST_SUITE_P(Ways, X11RacingDrawing,
                         testing::Combine(testing::Values(ddraw::X11Transfer::SharedPixmap,
                                                          ddraw::X11Transfer::SharedImage, ddraw::X11Transfer::Plain),
                                          testing::Values(ddraw::X11Present::Root, ddraw::X11Present::Window)),
                         RaceName);

}  // namespace
