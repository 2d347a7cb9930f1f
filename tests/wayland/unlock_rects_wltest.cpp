// An unlock told its rectangles on a real toplevel: the compositor shows the new frame in
// every pixel told, and, with another lock still out, is given nothing until the last
// unlock, as for every unlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "wayland/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/wayland_desktop.h"
#include "support/noise.h"
#include "support/wayland_form_fixture.h"
#include "support/x_window_probe.h"
#include "wayland/connection.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

using namespace std::chrono_literals;
using testsupport::DirectDrawSession;
using testsupport::PollUntil;
using testsupport::ScreenPixels;
using testsupport::WriteLocked;

using testsupport::Noise;

class WaylandUnlockRectsTest : public testsupport::WaylandFormFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowForm(160, 120, 360, 240, "UnlockRects"));
        driver_ = MakeWaylandDriver();
        session_ = std::make_unique<DirectDrawSession>(driver_.get());
        ASSERT_EQ(session_->surface_result, DD_OK);
        const POINT origin = form_->ClientOrigin();
        client_ = RECT{origin.x, origin.y, origin.x + form_->ClientWidth(), origin.y + form_->ClientHeight()};
    }
    void TearDown() override
    {
        session_.reset();
        driver_.reset();
        WaylandFormFixture::TearDown();
    }

    // Every pixel of rect in a lock's memory: `seed`'s noise, in screen coordinates.
    static void Write(const DDSURFACEDESC& desc, const RECT& rect, std::uint32_t seed)
    {
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x)
                WriteLocked(desc, x - rect.left, y - rect.top, Noise(x, y, seed));
    }

    // Whether the shot shows `seed`'s noise over all of the client area, and where: the
    // noise is found in one place at most.
    std::optional<POINT> Find(const ScreenPixels& shot, std::uint32_t seed) const
    {
        const LONG w = client_.right - client_.left;
        const LONG h = client_.bottom - client_.top;
        if (shot.empty()) return std::nullopt;
        for (int y = 0; y + h <= shot.height; ++y)
            for (int x = 0; x + w <= shot.width; ++x) {
                if ((shot.at(x, y) & 0xFFFFFFu) != Noise(client_.left, client_.top, seed)) continue;
                if (Shows(shot, POINT{x, y}, {client_}, seed)) return POINT{x, y};
            }
        return std::nullopt;
    }

    // Whether the client area, at `at` in the shot, shows `seed`'s noise all over rects.
    bool Shows(const ScreenPixels& shot, POINT at, const std::vector<RECT>& rects, std::uint32_t seed) const
    {
        for (const RECT& rect : rects)
            for (LONG y = rect.top; y < rect.bottom; ++y)
                for (LONG x = rect.left; x < rect.right; ++x) {
                    const LONG sx = at.x + x - client_.left;
                    const LONG sy = at.y + y - client_.top;
                    if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height ||
                        (shot.at(sx, sy) & 0xFFFFFFu) != Noise(x, y, seed))
                        return false;
                }
        return true;
    }

    // The first frame, all of it sent, until the compositor shows it.
    bool ShowFirstFrame()
    {
        DDSURFACEDESC desc;
        EXPECT_EQ(session_->Lock(&client_, desc), DD_OK);
        Write(desc, client_, 1);
        EXPECT_EQ(session_->Unlock(desc), DD_OK);
        return PollUntil(
            [&] {
                app_->ProcessMessages();
                return Find(testsupport::WaylandScreenshot(desktop_), 1).has_value();
            },
            30s);
    }

    // Until the compositor shows `seed`'s noise in every one of rects (clipped to clip),
    // wherever it shows the window now (a tiling compositor may move it), each in its
    // place beside the others.
    bool CompositorShows(const std::vector<RECT>& rects, const RECT& clip, std::uint32_t seed)
    {
        std::vector<RECT> clipped;
        for (const RECT& r : rects)
            clipped.push_back(RECT{std::max(r.left, clip.left), std::max(r.top, clip.top),
                                   std::min(r.right, clip.right), std::min(r.bottom, clip.bottom)});
        const RECT& first = clipped.front();
        return PollUntil(
            [&] {
                app_->ProcessMessages();
                const ScreenPixels shot = testsupport::WaylandScreenshot(desktop_);
                if (shot.empty()) return false;
                for (int y = 0; y < shot.height; ++y)
                    for (int x = 0; x < shot.width; ++x) {
                        if ((shot.at(x, y) & 0xFFFFFFu) != Noise(first.left, first.top, seed)) continue;
                        const POINT at{x - (first.left - client_.left), y - (first.top - client_.top)};
                        if (Shows(shot, at, clipped, seed)) return true;
                    }
                return false;
            },
            30s);
    }

    // Rects in the client area's coordinates, on the screen.
    std::vector<RECT> OnScreen(const std::vector<RECT>& rects) const
    {
        std::vector<RECT> moved;
        for (const RECT& r : rects)
            moved.push_back(
                RECT{client_.left + r.left, client_.top + r.top, client_.left + r.right, client_.top + r.bottom});
        return moved;
    }

    std::unique_ptr<DisplayDriver> driver_;
    std::unique_ptr<DirectDrawSession> session_;
    RECT client_{};
};

TEST_F(WaylandUnlockRectsTest, TheCompositorShowsTheNewFrameInEveryRectTold)
{
    ASSERT_TRUE(ShowFirstFrame()) << "the compositor never showed the first frame";
    // Two overlapping, one apart, one reaching past the client area's bottom-right corner.
    const std::vector<RECT> told =
        OnScreen({RECT{10, 10, 40, 30}, RECT{30, 20, 60, 50}, RECT{200, 100, 203, 101}, RECT{340, 220, 400, 300}});
    for (std::uint32_t seed = 2; seed < 5; ++seed) {
        DDSURFACEDESC desc;
        ASSERT_EQ(session_->Lock(&client_, desc), DD_OK);
        Write(desc, client_, seed);
        ASSERT_EQ(session_->surface->UnlockRects(desc.lpSurface, told.data(), DWORD(told.size())), DD_OK);
        EXPECT_TRUE(CompositorShows(told, client_, seed)) << "frame " << seed << " is not shown where told";
    }
}

// With another lock out, a told unlock gives the compositor nothing: it still shows the
// last frame whole. The last unlock shows what both sent.
TEST_F(WaylandUnlockRectsTest, NothingIsCommittedWhileAnotherLockIsOut)
{
    ASSERT_TRUE(ShowFirstFrame()) << "the compositor never showed the first frame";
    const LONG middle = (client_.left + client_.right) / 2;
    const RECT left{client_.left, client_.top, middle, client_.bottom};
    const RECT right{middle, client_.top, client_.right, client_.bottom};
    DDSURFACEDESC a, b;
    ASSERT_EQ(session_->Lock(&left, a), DD_OK);
    ASSERT_EQ(session_->Lock(&right, b), DD_OK);
    Write(a, left, 2);
    Write(b, right, 2);
    const std::vector<RECT> told = OnScreen({RECT{5, 5, 50, 40}});
    ASSERT_EQ(session_->surface->UnlockRects(a.lpSurface, told.data(), DWORD(told.size())), DD_OK);
    ASSERT_TRUE(wayland::Connection::Shared()->Roundtrip());
    app_->ProcessMessages();
    EXPECT_TRUE(Find(testsupport::WaylandScreenshot(desktop_), 1).has_value())
        << "the compositor was given a frame while a lock was out";
    ASSERT_EQ(session_->Unlock(b), DD_OK);
    std::vector<RECT> shown = told;
    shown.push_back(right);
    EXPECT_TRUE(CompositorShows(shown, client_, 2)) << "the last unlock did not show both locks' writes";
}

}  // namespace
