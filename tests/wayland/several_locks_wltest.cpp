// Several locks held at once on a real toplevel, unlocked in every order: each lock's
// memory holds what every earlier unlock wrote, the compositor is given nothing while a
// lock is still out (it may read any pixel of a committed buffer), and what it shows
// after the last unlock is, byte for byte, what was written. Each round changes a few
// small blocks far apart in every strip, so a memory brought up to date must copy each
// of several parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "wayland/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/image_on_screen.h"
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
using testsupport::Image;
using testsupport::PollUntil;
using testsupport::ReadLocked;
using testsupport::ScreenPixels;
using testsupport::Shows;
using testsupport::WriteLocked;

using testsupport::Noise;

class WaylandSeveralLocksTest : public testsupport::WaylandFormFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowForm(160, 120, 360, 240, "SeveralLocks"));
        driver_ = MakeWaylandDriver();
        session_ = std::make_unique<DirectDrawSession>(driver_.get());
        ASSERT_EQ(session_->surface_result, DD_OK);
        const POINT origin = form_->ClientOrigin();
        client_ = RECT{origin.x, origin.y, origin.x + form_->ClientWidth(), origin.y + form_->ClientHeight()};
        shown_.width = form_->ClientWidth();
        shown_.height = form_->ClientHeight();
        shown_.pixels.assign(std::size_t(shown_.width) * std::size_t(shown_.height), 0);
    }
    void TearDown() override
    {
        session_.reset();
        driver_.reset();
        WaylandFormFixture::TearDown();
    }

    // The client area cut into `count` strips side by side, in screen coordinates.
    std::vector<RECT> Strips(int count) const
    {
        std::vector<RECT> strips;
        const LONG width = client_.right - client_.left;
        for (int i = 0; i < count; ++i)
            strips.push_back(RECT{client_.left + width * i / count, client_.top, client_.left + width * (i + 1) / count,
                                  client_.bottom});
        return strips;
    }

    // The pixels of `strip` in a lock's memory that differ from what should be shown.
    int Differing(const DDSURFACEDESC& desc, const RECT& strip) const
    {
        int differ = 0;
        for (LONG y = strip.top; y < strip.bottom; ++y)
            for (LONG x = strip.left; x < strip.right; ++x)
                differ += (ReadLocked(desc, x - strip.left, y - strip.top) & 0xFFFFFFu) !=
                          shown_.at(x - client_.left, y - client_.top);
        return differ;
    }

    void Write(const DDSURFACEDESC& desc, const RECT& strip, int x, int y, std::uint32_t value, Image& into) const
    {
        WriteLocked(desc, x - strip.left, y - strip.top, value);
        into.at(x - client_.left, y - client_.top) = value;
    }

    // The next frame of a strip: everything at first, then three small blocks far apart.
    void Draw(const DDSURFACEDESC& desc, const RECT& strip, std::uint32_t seed, bool whole, Image& into) const
    {
        if (whole) {
            for (LONG y = strip.top; y < strip.bottom; ++y)
                for (LONG x = strip.left; x < strip.right; ++x) Write(desc, strip, x, y, Noise(x, y, seed), into);
            return;
        }
        const LONG w = strip.right - strip.left;
        const LONG h = strip.bottom - strip.top;
        const POINT corners[] = {{1 + LONG(seed % 3), 1}, {w / 2, h / 2}, {w - 5, h - 4}};
        for (const POINT& c : corners)
            for (LONG y = c.y; y < std::min(c.y + 3, h); ++y)
                for (LONG x = c.x; x < std::min(c.x + 4, w); ++x)
                    Write(desc, strip, strip.left + x, strip.top + y, Noise(x, y, seed), into);
    }

    // Until the compositor shows `image` (a frame takes its time on a loaded machine).
    bool CompositorShows(const Image& image)
    {
        return PollUntil(
            [&] {
                app_->ProcessMessages();
                return Shows(testsupport::WaylandScreenshot(desktop_), image);
            },
            30s);
    }

    // One round: every strip locked, each written, then unlocked in `order`.
    void Round(const std::vector<RECT>& strips, const std::vector<int>& order, std::uint32_t seed, bool whole)
    {
        std::vector<DDSURFACEDESC> descs(strips.size());
        for (std::size_t i = 0; i < strips.size(); ++i) {
            ASSERT_EQ(session_->Lock(&strips[i], descs[i]), DD_OK) << "strip " << i;
            EXPECT_EQ(Differing(descs[i], strips[i]), 0)
                << "strip " << i << "'s memory lacks what was presented before";
        }
        Image next = shown_;
        for (std::size_t i = 0; i < strips.size(); ++i) Draw(descs[i], strips[i], seed + std::uint32_t(i), whole, next);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto i = std::size_t(order[k]);
            ASSERT_EQ(session_->Unlock(descs[i]), DD_OK) << "strip " << i;
            if (k + 1 == order.size() || whole) continue;
            // Another lock is out: the compositor has been given nothing new, so once
            // it has handled all we sent, it still shows the last frame whole.
            ASSERT_TRUE(wayland::Connection::Shared()->Roundtrip());
            EXPECT_TRUE(Shows(testsupport::WaylandScreenshot(desktop_), shown_))
                << "the compositor was given a frame while a lock was out (after unlocking strip " << i << ")";
        }
        shown_ = next;
        ASSERT_TRUE(CompositorShows(shown_)) << "the compositor does not show the frame written";
    }

    std::unique_ptr<DisplayDriver> driver_;
    std::unique_ptr<DirectDrawSession> session_;
    RECT client_{};
    Image shown_;
};

TEST_F(WaylandSeveralLocksTest, EachUnlockOrderOfTwoAndThreeLocksShowsAndKeepsEveryWrite)
{
    std::uint32_t seed = 1;
    for (int count : {2, 3}) {
        const std::vector<RECT> strips = Strips(count);
        std::vector<int> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        ASSERT_NO_FATAL_FAILURE(Round(strips, order, seed++, count == 2));
        do {
            SCOPED_TRACE(testing::Message() << count << " locks, unlocked in the order " << order[0] << order[1]
                                            << (count > 2 ? std::to_string(order[2]) : ""));
            ASSERT_NO_FATAL_FAILURE(Round(strips, order, seed++, false));
        } while (std::next_permutation(order.begin(), order.end()));
    }
    // The last frame is in the memory of a lock of the whole client area too.
    DDSURFACEDESC desc;
    ASSERT_EQ(session_->Lock(&client_, desc), DD_OK);
    EXPECT_EQ(Differing(desc, client_), 0);
    EXPECT_EQ(session_->Unlock(desc), DD_OK);
}

// The same two locks with the frame callback waited for between the unlock of one and its
// next lock: the memory the next lock is handed must hold the other lock's writes too.
TEST_F(WaylandSeveralLocksTest, ALockRetakenWhileAnotherIsOutKeepsTheOthersWrites)
{
    const std::vector<RECT> strips = Strips(2);
    ASSERT_NO_FATAL_FAILURE(Round(strips, {0, 1}, 7, true));
    for (std::uint32_t seed = 20; seed < 26; ++seed) {
        DDSURFACEDESC a, b;
        ASSERT_EQ(session_->Lock(&strips[0], a), DD_OK);
        ASSERT_EQ(session_->Lock(&strips[1], b), DD_OK);
        Image next = shown_;
        Draw(a, strips[0], seed, false, next);
        Draw(b, strips[1], seed + 100, false, next);
        ASSERT_EQ(session_->Unlock(b), DD_OK);
        ASSERT_TRUE(wayland::Connection::Shared()->Roundtrip());
        app_->ProcessMessages();
        ASSERT_EQ(session_->Lock(&strips[1], b), DD_OK);
        Draw(b, strips[1], seed + 200, false, next);
        ASSERT_EQ(session_->Unlock(b), DD_OK);
        ASSERT_EQ(session_->Unlock(a), DD_OK);
        shown_ = next;
        ASSERT_TRUE(CompositorShows(shown_)) << "round " << seed << ": the compositor does not show both locks' writes";
    }
}

// A surface destroyed while one of its locks is out gives that lock up: what the other
// unlocks sent is still shown, and so is every frame after it.
TEST_F(WaylandSeveralLocksTest, ALockGivenUpByItsDestroyedSurfaceHoldsBackNoFrame)
{
    const std::vector<RECT> strips = Strips(2);
    ASSERT_NO_FATAL_FAILURE(Round(strips, {0, 1}, 3, true));
    DDSURFACEDESC a;
    ASSERT_EQ(session_->Lock(&strips[0], a), DD_OK);
    EXPECT_EQ(session_->surface->Release(), 0u);
    DDSURFACEDESC request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    session_->surface = nullptr;
    ASSERT_EQ(session_->object->CreateSurface(&request, &session_->surface, nullptr), DD_OK);
    ASSERT_NO_FATAL_FAILURE(Round({client_}, {0}, 40, true));
}

}  // namespace
