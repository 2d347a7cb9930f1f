// Another program looks at the screen, without a grab, as fast as the server lets it,
// while this one unlocks frames drawn in several separate places, by every transfer way
// and both present ways: no look sees some of an unlock's rectangles drawn and not the
// others.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "x11/display_driver.h"
#include "support/child_process.h"
#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

namespace {

using testsupport::WriteLocked;

// Tall columns, so that each one's drawing keeps the server busy for a while: a look
// that could fall between two of them would, now and then.
constexpr RECT kRect{40, 100, 1240, 700};
constexpr int kColumns = 8;
constexpr int kColumnWidth = 100;
constexpr int kStep = (kRect.right - kRect.left) / kColumns;
// Looks that saw a new frame before the test ends: enough for a race to show.
constexpr int kSeen = 60;
// How long the other program may take to answer, on the busiest machine.
constexpr std::chrono::seconds kPatience{60};

using Param = std::tuple<ddraw::X11Transfer, ddraw::X11Present>;

class X11RacingLook : public testing::TestWithParam<Param> {};

TEST_P(X11RacingLook, NoLookSeesPartOfAnUnlock)
{
    const auto [transfer, present] = GetParam();
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    auto connection = x11::Connection::Shared();
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    const testsupport::XClient client;
    const std::uint32_t mask = client.DepthMask();
    const int width = kRect.right - kRect.left;
    const int height = kRect.bottom - kRect.top;

    // In the window way the rectangle is a window of this program's, listed in the
    // registry as the window system would list it.
    Window window = None;
    if (present == ddraw::X11Present::Window) {
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;
        attributes.override_redirect = True;
        window = XCreateWindow(display, connection->root(), kRect.left, kRect.top, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap | CWOverrideRedirect, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        connection->windows().Update(x11::ProgramWindow{window, kRect.left, kRect.top, static_cast<unsigned>(width),
                                                        static_cast<unsigned>(height), true});
    }
    std::vector<RECT> columns;
    for (int i = 0; i < kColumns; ++i)
        columns.push_back(RECT{kRect.left + i * kStep, kRect.top, kRect.left + i * kStep + kColumnWidth, kRect.bottom});

    auto driver = ddraw::MakeX11Driver(transfer, present);
    {
        testsupport::DirectDrawSession session(driver.get());
        ASSERT_EQ(session.surface_result, DD_OK);
        DDSURFACEDESC desc;
        ASSERT_EQ(session.Lock(&kRect, desc), DD_OK);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) WriteLocked(desc, px, py, 0);
        ASSERT_EQ(session.Unlock(desc), DD_OK);

        testsupport::ChildProcess watcher(
            SCANPANE_WATCHER_PATH, testsupport::UseXvfbDisplay(),
            testsupport::ChildOptions{{},
                                      {},
                                      {std::to_string(kRect.left), std::to_string(kRect.top + height / 2),
                                       std::to_string(width), std::to_string(kStep), std::to_string(kSeen)}});
        ASSERT_TRUE(watcher.started());
        ASSERT_TRUE(watcher.WaitStderr("watching\n", kPatience)) << watcher.Stderr();

        // Each frame in a colour of its own, in every column; the rest stays as it was.
        const auto until = std::chrono::steady_clock::now() + kPatience;
        std::uint32_t frame = 0;
        while (watcher.Stderr().find("seen ") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "frames: " << frame << "; " << watcher.Stderr();
            ASSERT_TRUE(watcher.Running()) << watcher.Stderr();
            ++frame;
            const std::uint32_t colour = 1 + frame % (mask < 0xFFFF ? mask : 0xFFFF);
            ASSERT_EQ(session.Lock(&kRect, desc), DD_OK);
            for (const RECT& column : columns)
                for (LONG py = column.top; py < column.bottom; ++py)
                    for (LONG px = column.left; px < column.right; ++px)
                        WriteLocked(desc, px - kRect.left, py - kRect.top, colour);
            ASSERT_EQ(session.surface->UnlockRects(desc.lpSurface, columns.data(), DWORD(columns.size())), DD_OK);
        }
        ASSERT_EQ(kill(watcher.pid(), SIGUSR1), 0);
        const auto exit = watcher.WaitExit(kPatience);
        ASSERT_TRUE(exit.has_value()) << watcher.Stderr();
        EXPECT_NE(watcher.Stderr().find(" mixed 0\n"), std::string::npos)
            << "after " << frame << " frames: " << watcher.Stderr();
    }
    if (window != None) {
        connection->windows().Remove(window);
        XDestroyWindow(display, window);
        XSync(display, False);
    }
}

std::string LookName(const testing::TestParamInfo<Param>& info)
{
    return std::string(ddraw::WayName(std::get<0>(info.param))) +
           (std::get<1>(info.param) == ddraw::X11Present::Window ? "IntoAWindow" : "OntoTheRoot");
}

INSTANTIATE_TEST_SUITE_P(Ways, X11RacingLook,
                         testing::Combine(testing::Values(ddraw::X11Transfer::SharedPixmap,
                                                          ddraw::X11Transfer::SharedImage, ddraw::X11Transfer::Plain),
                                          testing::Values(ddraw::X11Present::Root, ddraw::X11Present::Window)),
                         LookName);

}  // namespace
