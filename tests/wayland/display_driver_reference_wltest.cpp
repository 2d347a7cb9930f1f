// The memory the Wayland device offers at a lock as the screen to compare the unlock
// against, on a real toplevel: at each lock it holds, byte for byte, what the lock's own
// memory holds of the rectangle and what the compositor shows there, it is never the
// lock's own memory, and nothing writes it until the unlock. Frames follow one another
// while the compositor holds buffers, several locks are out at once, and the window is
// resized between frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wayland/display_driver.h"
#include "support/image_on_screen.h"
#include "support/wayland_desktop.h"
#include "support/noise.h"
#include "support/wayland_form_fixture.h"
#include "support/x_window_probe.h"
#include "wayland/connection.h"

using namespace kernel;
using namespace ddraw;

namespace {

using namespace std::chrono_literals;
using testsupport::Image;
using testsupport::PollUntil;
using testsupport::Shows;

using testsupport::Noise;

// A lock as the device saw it: its rectangle, the reference it was offered and what its
// memory held of the rectangle at the fetch.
struct HeldLock {
    RECT rect{};
    const BYTE* reference = nullptr;
    std::vector<std::uint32_t> at_lock;
};

class WaylandReferenceTest : public testsupport::WaylandFormFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShowForm(200, 150, 320, 200, "Reference"));
        driver_ = MakeWaylandDriver();
        ASSERT_EQ(driver_->Open(device_), DD_OK);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->OpenPrimary(), DD_OK);
        ASSERT_EQ(device_->Mode().format.bits_per_pixel, 32u);
    }
    void TearDown() override
    {
        device_.reset();
        driver_.reset();
        WaylandFormFixture::TearDown();
    }

    RECT Client() const
    {
        const POINT origin = form_->ClientOrigin();
        return RECT{origin.x, origin.y, origin.x + form_->ClientWidth(), origin.y + form_->ClientHeight()};
    }

    std::uint32_t* Pixel(const BYTE* memory, LONG x, LONG y) const
    {
        const std::size_t at = std::size_t(y) * std::size_t(device_->Mode().pitch) + std::size_t(x) * 4;
        return reinterpret_cast<std::uint32_t*>(const_cast<BYTE*>(memory) + at);
    }

    std::vector<std::uint32_t> Copy(const BYTE* memory, const RECT& r) const
    {
        std::vector<std::uint32_t> words;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) words.push_back(*Pixel(memory, x, y));
        return words;
    }

    Image ImageOf(const BYTE* memory, const RECT& r) const
    {
        Image image{int(r.right - r.left), int(r.bottom - r.top), Copy(memory, r)};
        for (std::uint32_t& p : image.pixels) p &= 0xFFFFFFu;
        return image;
    }

    // Until the compositor shows what the device's memory holds of r.
    bool CompositorShows(const RECT& r)
    {
        const Image image = ImageOf(device_->Memory(), r);
        return PollUntil(
            [&] {
                app_->ProcessMessages();
                return Shows(testsupport::WaylandScreenshot(desktop_), image);
            },
            30s);
    }

    HeldLock Take(const RECT& r)
    {
        HeldLock lock{r, nullptr, {}};
        RECT written{};
        EXPECT_EQ(device_->Fetch(r, written), DD_OK);
        lock.at_lock = Copy(device_->Memory(), r);
        lock.reference = device_->Reference(r);
        if (lock.reference != nullptr) {
            EXPECT_NE(lock.reference, device_->Memory()) << "the reference is the memory the lock writes";
            EXPECT_EQ(Copy(lock.reference, r), lock.at_lock) << "the reference differs from the lock's memory";
        }
        return lock;
    }

    // Noise over all of the lock's rectangle, or over three small blocks far apart in it;
    // the parts written.
    std::vector<RECT> Draw(const HeldLock& lock, std::uint32_t seed, bool whole) const
    {
        const RECT& r = lock.rect;
        std::vector<RECT> parts;
        if (whole) {
            parts.push_back(r);
        } else {
            const LONG w = r.right - r.left;
            const LONG h = r.bottom - r.top;
            for (const POINT& c : {POINT{1 + LONG(seed % 5), 1}, POINT{w / 2, h / 2}, POINT{w - 6, h - 5}})
                parts.push_back(RECT{r.left + c.x, r.top + c.y, r.left + c.x + 4, r.top + c.y + 3});
        }
        for (const RECT& p : parts)
            for (LONG y = p.top; y < p.bottom; ++y)
                for (LONG x = p.left; x < p.right; ++x) *Pixel(device_->Memory(), x, y) = Noise(x, y, seed);
        return parts;
    }

    void Give(const HeldLock& lock, const std::vector<RECT>& parts)
    {
        if (lock.reference != nullptr) {
            EXPECT_EQ(Copy(lock.reference, lock.rect), lock.at_lock) << "the reference was written before the unlock";
        }
        EXPECT_EQ(device_->Present(parts), DD_OK);
    }

    // One frame of the whole client area, the reference checked against the screen.
    void Frame(std::uint32_t seed, bool whole, bool want_reference)
    {
        const RECT client = Client();
        ASSERT_TRUE(CompositorShows(client))
            << "the compositor does not show the last frame of " << client.left << "," << client.top << " "
            << client.right << "," << client.bottom << "; now " << Client().left << "," << Client().top << " "
            << Client().right << "," << Client().bottom;
        const HeldLock lock = Take(client);
        if (want_reference) {
            ASSERT_NE(lock.reference, nullptr) << "no reference with a memory free";
            EXPECT_TRUE(Shows(testsupport::WaylandScreenshot(desktop_), ImageOf(lock.reference, client)))
                << "the reference is not what the compositor shows";
        }
        Give(lock, Draw(lock, seed, whole));
    }

    std::unique_ptr<DisplayDriver> driver_;
    std::unique_ptr<DisplayDevice> device_;
};

TEST_F(WaylandReferenceTest, AtEachLockItIsTheScreenWhileTheCompositorHoldsBuffers)
{
    {
        // The first lock: nothing was ever presented.
        const HeldLock first = Take(Client());
        Give(first, Draw(first, 1, true));
    }
    for (std::uint32_t seed = 2; seed < 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "frame " << seed);
        ASSERT_NO_FATAL_FAILURE(Frame(seed, seed == 5, true));
    }
}

TEST_F(WaylandReferenceTest, SeveralLocksOutAtOnceAreOfferedOnlyWhatHoldsTheirRectangle)
{
    {
        const HeldLock first = Take(Client());
        Give(first, Draw(first, 1, true));
    }
    const RECT client = Client();
    const LONG middle = (client.left + client.right) / 2;
    const RECT a{client.left, client.top, middle, client.bottom};
    const RECT b{middle, client.top, client.right, client.bottom};
    for (std::uint32_t seed = 10; seed < 14; ++seed) {
        SCOPED_TRACE(testing::Message() << "round " << seed);
        ASSERT_TRUE(CompositorShows(client));
        const HeldLock left = Take(a);
        const HeldLock right = Take(b);
        EXPECT_NE(left.reference, nullptr);
        EXPECT_NE(right.reference, nullptr);
        const std::vector<RECT> left_parts = Draw(left, seed, false);
        Give(right, Draw(right, seed + 100, false));
        // The right half presented while the left lock is out: taken again, its
        // reference (if any) must hold the new pixels, and the left one is untouched.
        const HeldLock again = Take(b);
        Give(again, Draw(again, seed + 200, false));
        Give(left, left_parts);
    }
    ASSERT_TRUE(CompositorShows(client)) << "the compositor does not show every lock's writes";
}

TEST_F(WaylandReferenceTest, AcrossAResizeItIsTheScreenOfTheNewClientArea)
{
    ASSERT_NO_FATAL_FAILURE(Frame(1, true, false));
    ASSERT_NO_FATAL_FAILURE(Frame(2, false, true));
    const RECT before = Client();
    // Smaller: weston keeps the window's corner where it placed it, and a larger one
    // might reach past the output, out of the screenshot.
    form_->SetBounds(150, 100, 260, 150);
    // sway keeps a tiled form its tile; weston gives it the size asked for.
    ASSERT_TRUE(PollUntil(
        [&] {
            app_->ProcessMessages();
            const RECT now = Client();
            return desktop_.sway() || now.right - now.left != before.right - before.left;
        },
        30s))
        << "the form was not resized";
    {
        const HeldLock whole = Take(Client());
        Give(whole, Draw(whole, 3, true));
    }
    // The resize is shown first from a packed copy, which holds no memory: the next lock
    // may stay on its memory while the other is still held, and then has no reference.
    for (std::uint32_t seed = 4; seed < 8; ++seed) {
        SCOPED_TRACE(testing::Message() << "frame " << seed << " after the resize");
        ASSERT_NO_FATAL_FAILURE(Frame(seed, false, seed > 4));
    }
}

}  // namespace
