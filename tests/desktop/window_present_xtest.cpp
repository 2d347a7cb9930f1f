// The X11 driver on composited desktops (weston with XWayland, compositing managers on
// Xvfb), checked against what the user sees: the automatic choice presents into the
// program's own windows, so the pixels show inside them and nowhere else, and a lock
// reads them back from the same windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/hidden_frames.h"
#include "support/user_view.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using testsupport::PollUntil;
using testsupport::ReadLocked;
using testsupport::ScreenPixels;
using testsupport::WriteLocked;

std::uint32_t Pattern(int x, int y)
{
    return ((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ 0x5AC3E1u) &
           0xFFFFFFu;
}

using Box = testsupport::Area;

class CompositedDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        unsetenv("SCANPANE_PRESENT");
        desktop = testsupport::TestDesktop();
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        ASSERT_EQ(DefaultDepth(client->display(), DefaultScreen(client->display())), 24);
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override
    {
        for (Window id : registered) connection->windows().Remove(id);
        for (Window id : windows) XDestroyWindow(client->display(), id);
        if (client) XSync(client->display(), False);
    }

    // A managed window of the test's own, listed in the registry where the desktop put it,
    // as the window system lists the program's windows. Returns its client area.
    Box ShowProgramWindow(const Box& asked, unsigned long background, Window& window)
    {
        Display* display = client->display();
        XSetWindowAttributes attributes{};
        attributes.background_pixel = background;
        window = XCreateWindow(display, client->root(), asked.x, asked.y, static_cast<unsigned>(asked.width),
                               static_cast<unsigned>(asked.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        // Viewable, and taken by the window manager where one runs (it set WM_STATE when
        // it framed the window). weston may still move it once it shows it: the caller
        // compares the place before and after it is seen.
        const bool managed = XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != 0;
        const Atom wm_state = XInternAtom(display, "WM_STATE", False);
        EXPECT_TRUE(PollUntil(
            [&] {
                XWindowAttributes state{};
                if (!XGetWindowAttributes(display, window, &state) || state.map_state != IsViewable) return false;
                if (!managed) return true;
                Atom type = 0;
                int format = 0;
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                const bool set = XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format,
                                                    &items, &after, &data) == Success &&
                                 items > 0;
                if (data != nullptr) XFree(data);
                return set;
            },
            std::chrono::seconds(30)))
            << "the window was never shown";
        Box placed{0, 0, asked.width, asked.height};
        Window child = 0;
        XTranslateCoordinates(display, window, client->root(), 0, 0, &placed.x, &placed.y, &child);
        connection->windows().Update(x11::ProgramWindow{window, placed.x, placed.y, static_cast<unsigned>(placed.width),
                                                        static_cast<unsigned>(placed.height), true});
        registered.push_back(window);
        windows.push_back(window);
        return placed;
    }

    // Where X has the window's client area now.
    Box XPlace(Window window, Box box) const
    {
        Window child = 0;
        XTranslateCoordinates(client->display(), window, client->root(), 0, 0, &box.x, &box.y, &child);
        return box;
    }

    ScreenPixels Seen(const Box& box) const
    {
        return testsupport::SeenScreen(client->display(), desktop, box.x, box.y, box.width, box.height);
    }

    // Where the user sees the window of the given background colour and size: weston shows
    // a managed X window at a place of its own, not where X has the window.
    std::optional<Box> FindOnScreen(std::uint32_t colour, int width, int height)
    {
        std::optional<Box> found;
        Display* display = client->display();
        const int screen_width = DisplayWidth(display, DefaultScreen(display));
        const int screen_height = DisplayHeight(display, DefaultScreen(display));
        PollUntil(
            [&] {
                const ScreenPixels seen = Seen(Box{0, 0, screen_width, screen_height});
                if (seen.empty()) return false;
                for (int y = 0; y + height <= screen_height; ++y) {
                    for (int x = 0; x + width <= screen_width; ++x) {
                        if ((seen.at(x, y) & 0xFFFFFFu) != colour) continue;
                        const bool whole =
                            (seen.at(x + width - 1, y + height - 1) & 0xFFFFFFu) == colour &&
                            (x + width == screen_width || (seen.at(x + width, y) & 0xFFFFFFu) != colour) &&
                            (y + height == screen_height || (seen.at(x, y + height) & 0xFFFFFFu) != colour);
                        if (whole) found = Box{x, y, width, height};
                        return whole;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        return found;
    }

    // Polls what the user sees of area until every pixel is as expected(x, y) says; the
    // compositor shows a change some frames later.
    ::testing::AssertionResult ShowsEventually(const Box& area, const std::function<std::uint32_t(int, int)>& expected)
    {
        return ShowsEventually(area, expected, [](int, int) { return true; });
    }

    // The same, where exact(x, y) says whether a pixel must be what expected says or only
    // must not be it (a compositor may shade the surroundings of a window as it likes).
    ::testing::AssertionResult ShowsEventually(const Box& area, const std::function<std::uint32_t(int, int)>& expected,
                                               const std::function<bool(int, int)>& exact)
    {
        std::string last;
        const bool shown = PollUntil(
            [&] {
                const ScreenPixels seen = Seen(area);
                if (seen.empty()) {
                    last = "nothing could be read";
                    return false;
                }
                int wrong = 0;
                last.clear();
                for (int y = 0; y < area.height; ++y) {
                    for (int x = 0; x < area.width; ++x) {
                        const std::uint32_t want = expected(area.x + x, area.y + y);
                        const bool must_equal = exact(area.x + x, area.y + y);
                        if (((seen.at(x, y) & 0xFFFFFFu) == want) != must_equal && wrong++ < 3) {
                            char text[96];
                            std::snprintf(text, sizeof text, " pixel %d,%d is 0x%06x, %s 0x%06x;", area.x + x,
                                          area.y + y, seen.at(x, y) & 0xFFFFFFu, must_equal ? "not" : "yet must not be",
                                          want);
                            last += text;
                        }
                    }
                }
                if (wrong > 0) last = std::to_string(wrong) + " pixels wrong:" + last;
                return wrong == 0;
            },
            std::chrono::seconds(20));
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the screen never showed it: " << last;
    }

    testsupport::Desktop desktop;
    std::unique_ptr<testsupport::XClient> client;
    std::shared_ptr<x11::Connection> connection;
    std::vector<Window> registered;
    std::vector<Window> windows;
};

TEST_F(CompositedDesktop, AutoChoosesTheWindowWay)
{
    auto driver = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap);
    std::unique_ptr<ddraw::DisplayDevice> device;
    ASSERT_EQ(driver->Open(device), DD_OK);
    EXPECT_EQ(ddraw::CurrentPresentWay(*device), ddraw::X11Present::Window);
}

TEST_F(CompositedDesktop, PixelsShowInsideTheProgramsWindowOnlyAndAreReadBackFromIt)
{
    const std::uint32_t background = 0x1E90A0;
    Window window = 0;
    Box window_box = ShowProgramWindow(Box{200, 150, 160, 120}, background, window);
    // weston may still tell X a new place for the window while it shows it: the place must
    // be the same before and after it is seen.
    std::optional<Box> shown;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Box before = XPlace(window, window_box);
        shown = FindOnScreen(background, window_box.width, window_box.height);
        window_box = XPlace(window, window_box);
        if (before == window_box) break;
    }
    ASSERT_TRUE(shown) << "the window never showed";
    connection->windows().Update(x11::ProgramWindow{window, window_box.x, window_box.y,
                                                    static_cast<unsigned>(window_box.width),
                                                    static_cast<unsigned>(window_box.height), true});
    // From the screen as X has it to what the user sees.
    const int dx = shown->x - window_box.x;
    const int dy = shown->y - window_box.y;
    // The window and a margin around it, on the screen as X has it and as the user sees it.
    const Box rect{window_box.x - 30, window_box.y - 20, window_box.width + 90, window_box.height + 60};
    const Box view{rect.x + dx, rect.y + dy, rect.width, rect.height};
    ASSERT_GE(rect.x, 0);
    ASSERT_GE(rect.y, 0);
    ASSERT_GE(view.x, 0);
    ASSERT_GE(view.y, 0);

    auto driver = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap);
    testsupport::DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    DDSURFACEDESC desc;
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) WriteLocked(desc, x, y, Pattern(rect.x + x, rect.y + y));
    ASSERT_EQ(session.Unlock(desc), DD_OK);
    // Inside the window the pattern; around it, never the pattern (the shadow weston draws
    // there fades as the focus settles, so its exact shade is no measure).
    EXPECT_TRUE(ShowsEventually(
        view, [&](int x, int y) { return Pattern(x - dx, y - dy); },
        [&](int x, int y) { return shown->contains(x, y); }));

    // The window paints its background again: the next lock reads that from the window,
    // and what it wrote before everywhere else.
    XClearWindow(client->display(), window);
    XSync(client->display(), False);
    ASSERT_TRUE(ShowsEventually(*shown, [&](int, int) { return background; }));
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    int wrong = 0;
    for (int y = 0; y < rect.height && wrong < 5; ++y) {
        for (int x = 0; x < rect.width && wrong < 5; ++x) {
            const int sx = rect.x + x;
            const int sy = rect.y + y;
            const std::uint32_t expected = window_box.contains(sx, sy) ? background : Pattern(sx, sy);
            const std::uint32_t got = ReadLocked(desc, x, y) & 0xFFFFFFu;
            if (got != expected) {
                ADD_FAILURE() << "locked pixel " << sx << "," << sy << ": 0x" << std::hex << got << ", expected 0x"
                              << expected;
                ++wrong;
            }
        }
    }
    EXPECT_EQ(session.Unlock(desc), DD_OK);
}

}  // namespace
