// The display driver's contract, written once for every system (see
// display_driver_contract.h): the mode a device publishes, its memory, refused rectangles,
// what a present shows and what a fetch brings back, the reference, and a lost screen.
#include "display_driver_contract.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "support/direct_draw_session.h"
#include "support/noise.h"
#include "support/x_window_probe.h"

namespace contract {
namespace {

using testsupport::Image;
using testsupport::PollUntil;

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Edges may coincide, since right and bottom are exclusive. An empty rectangle gets no special
// treatment: {0,0,0,0} is not within an area starting at 100,100, so callers that allow an empty
// result test Empty first.
bool Within(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Inverted rectangles count as empty too, as does the zeroed one that stands for nothing written.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// One run of set bits, or none.
bool Contiguous(DWORD mask)
{
    // Zero has no lowest set bit: countr_zero would give the full width of the type, and shifting
    // by that is undefined.
    if (mask == 0) return true;
    const DWORD shifted = mask >> std::countr_zero(mask);
    // With the run moved down to bit 0, adding one carries through all of it. 0x7E0 becomes 0x3F,
    // and 0x3F & 0x40 is 0; a mask with a gap such as 0x5 gives 5 & 6 = 4 and is rejected.
    return (shifted & (shifted + 1)) == 0;
}

// A rectangle of the area, given relative to its corner.
RECT In(const RECT& area, LONG left, LONG top, LONG right, LONG bottom)
{
    return RECT{area.left + left, area.top + top, area.left + right, area.top + bottom};
}

}  // namespace

// Only makes the adapter and its driver. The device is left to OpenDevice, because a case that
// needs a shown area has to call Area() first.
void DisplayDriverContract::SetUp()
{
    sut_ = GetParam().make();
    // An ASSERT inside a helper returns from that helper alone; this wrapper stops the caller as
    // well, here and around the other helpers.
    ASSERT_NO_FATAL_FAILURE(sut_->UseFixtureServer());
}

void DisplayDriverContract::TearDown()
{
    // The device goes before the adapter that holds the driver it was opened on. The order matters
    // also after a failed case, which may leave a lock open.
    device_.reset();
    sut_.reset();
}

// Replaces the base setup rather than adding to it: losing the fixture's server would break the
// cases that share it.
void DisplayDriverLossContract::SetUp()
{
    sut_ = GetParam().make();
    ASSERT_NO_FATAL_FAILURE(sut_->UseOwnServer());
}

// The order is fixed: the driver gives the device, OpenPrimary makes its memory, and only then can
// pixels be read or written. Call it through ASSERT_NO_FATAL_FAILURE, or a case would go on with a
// null device.
void DisplayDriverContract::OpenDevice()
{
    ASSERT_EQ(sut_->Driver().Open(device_), DD_OK);
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(device_->OpenPrimary(), DD_OK);
    ASSERT_NE(device_->Memory(), nullptr);
}

const RECT& DisplayDriverContract::Area()
{
    // An empty area_ means it was not asked for yet, so the adapter makes its window once and
    // later calls return the same rectangle. Cases that use the area call this before OpenDevice,
    // as ShownArea requires.
    if (Empty(area_)) area_ = sut_->ShownArea(160, 100);
    return area_;
}

std::uint32_t DisplayDriverContract::NoiseAt(LONG x, LONG y, std::uint32_t seed) const
{
    // Noise has 24 bits; the top byte of a 32-bit screen gets some too.
    const std::uint32_t v = testsupport::Noise(x, y, seed) | (testsupport::Noise(y, x, seed) << 24);
    // The value depends only on position and seed, so Frame can compute it once for the memory and
    // again for expected_. Bits the screen cannot show are dropped here, or a comparison with what
    // is read back would fail on them.
    return v & sut_->ShownBits();
}

// Coordinates are the screen's, not the area's, and are not checked. The low byte goes first:
// 0xABCD at 16 bits is stored as CD AB. With a pitch of 2560 and 4 bytes a pixel, the pixel at 3,2
// starts at byte 2 * 2560 + 3 * 4 = 5132.
void DisplayDriverContract::WritePixel(LONG x, LONG y, std::uint32_t value)
{
    const ddraw::DisplayMode& mode = device_->Mode();
    BYTE* at = device_->Memory() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mode.pitch) +
               static_cast<std::size_t>(x) * mode.bytes_per_pixel();
    for (DWORD i = 0; i < mode.bytes_per_pixel(); ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

std::uint32_t DisplayDriverContract::MemoryPixel(LONG x, LONG y)
{
    const ddraw::DisplayMode& mode = device_->Mode();
    const BYTE* at = device_->Memory() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mode.pitch) +
                     static_cast<std::size_t>(x) * mode.bytes_per_pixel();
    std::uint32_t value = 0;
    for (DWORD i = 0; i < mode.bytes_per_pixel(); ++i) value |= std::uint32_t{at[i]} << (8 * i);
    return value & sut_->ShownBits();
}

// Takes any memory laid out like the whole screen at the device's pitch, so it serves both the
// primary memory and a reference. Reads area_ directly, so Area() must have been called; otherwise
// the image is empty. The pixels come out row by row, the order in which expected_ is compared.
Image DisplayDriverContract::ImageOf(const BYTE* memory)
{
    const ddraw::DisplayMode& mode = device_->Mode();
    Image image{int(area_.right - area_.left), int(area_.bottom - area_.top), {}};
    for (LONG y = area_.top; y < area_.bottom; ++y) {
        for (LONG x = area_.left; x < area_.right; ++x) {
            const BYTE* at = memory + static_cast<std::size_t>(y) * static_cast<std::size_t>(mode.pitch) +
                             static_cast<std::size_t>(x) * mode.bytes_per_pixel();
            std::uint32_t value = 0;
            for (DWORD i = 0; i < mode.bytes_per_pixel(); ++i) value |= std::uint32_t{at[i]} << (8 * i);
            image.pixels.push_back(value & sut_->ShownBits());
        }
    }
    return image;
}

// Fetch starts the lock and Present ends it, with the pixel writes between them. The parts should
// lie inside rect, since only that was fetched. Pixels of rect outside the parts are left alone,
// and so is expected_ there, which lets later checks catch stray changes.
void DisplayDriverContract::Frame(const RECT& rect, const std::vector<RECT>& parts, std::uint32_t seed)
{
    RECT written{};
    ASSERT_EQ(device_->Fetch(rect, written), DD_OK) << Describe(rect);
    for (const RECT& part : parts) {
        for (LONG y = part.top; y < part.bottom; ++y) {
            for (LONG x = part.left; x < part.right; ++x) {
                WritePixel(x, y, NoiseAt(x, y, seed));
                // Before a background is shown expected_ has no pixels to index. Afterwards its
                // indices are relative to the area, so pixels outside the area are skipped.
                if (!expected_.pixels.empty() && x >= area_.left && x < area_.right && y >= area_.top &&
                    y < area_.bottom)
                    expected_.at(x - area_.left, y - area_.top) = NoiseAt(x, y, seed);
            }
        }
    }
    ASSERT_EQ(device_->Present(parts), DD_OK) << Describe(rect);
}

void DisplayDriverContract::ShowBackground(std::uint32_t seed)
{
    const RECT& area = Area();
    // Must be sized before Frame runs, since Frame leaves an empty image untouched. The zeros do
    // not last: the single part covers the area, so each pixel is replaced by noise, 16000 of them
    // for 160 x 100.
    expected_ =
        Image{int(area.right - area.left), int(area.bottom - area.top),
              std::vector<std::uint32_t>(std::size_t(area.right - area.left) * std::size_t(area.bottom - area.top))};
    ASSERT_NO_FATAL_FAILURE(Frame(area, {area}, seed));
    // Waiting here gives the cases a known screen to start from; a later mismatch then belongs to
    // the frame after it.
    ASSERT_TRUE(sut_->Shows(area, expected_)) << "the background frame";
}

TEST_P(DisplayDriverContract, PublishesASelfConsistentModeThatDirectDrawDescribes)
{
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    // A copy, so the comparisons further down do not depend on the device's own record staying
    // put.
    const ddraw::DisplayMode mode = device_->Mode();
    const ddraw::PixelFormat& f = mode.format;
    EXPECT_GT(mode.width, 0u);
    EXPECT_GT(mode.height, 0u);
    EXPECT_TRUE(f.bits_per_pixel == 8 || f.bits_per_pixel == 16 || f.bits_per_pixel == 24 || f.bits_per_pixel == 32)
        << f.bits_per_pixel;
    // Rows may be padded, so the pitch can exceed the pixels' bytes but not fall short: 640 pixels
    // at 3 bytes need at least 1920.
    EXPECT_GE(mode.pitch, LONG(mode.width * mode.bytes_per_pixel()));
    // A palette pixel is an index, not a colour, so all three masks must be zero and the device
    // must have a palette. The other branch demands the reverse.
    if ((f.flags & DDPF_PALETTEINDEXED8) != 0) {
        EXPECT_EQ(f.bits_per_pixel, 8u);
        EXPECT_EQ(f.red_mask | f.green_mask | f.blue_mask, 0u);
        EXPECT_TRUE(device_->HasPalette());
    } else {
        EXPECT_NE(f.flags & DDPF_RGB, 0u) << std::hex << f.flags;
        const DWORD masks[] = {f.red_mask, f.green_mask, f.blue_mask};
        for (const DWORD mask : masks) {
            EXPECT_NE(mask, 0u);
            EXPECT_TRUE(Contiguous(mask)) << std::hex << mask;
            // The highest mask bit has to fit the pixel: 0xFF0000 has a width of 24, which suits
            // 24 or 32 bits but not 16.
            EXPECT_LE(int(std::bit_width(mask)), int(f.bits_per_pixel)) << std::hex << mask;
        }
        // Overlapping masks would make one channel's value leak into another's.
        EXPECT_EQ(f.red_mask & f.green_mask, 0u);
        EXPECT_EQ(f.red_mask & f.blue_mask, 0u);
        EXPECT_EQ(f.green_mask & f.blue_mask, 0u);
        EXPECT_EQ((f.red_mask | f.green_mask | f.blue_mask) & ~sut_->ShownBits(), 0u)
            << "colour the screen cannot show";
        EXPECT_FALSE(device_->HasPalette());
    }
    EXPECT_GT(device_->PartCost(), 0);
    EXPECT_FALSE(device_->Lost());

    // Another device on the same screen, and the primary surface DirectDraw makes of it,
    // publish the same.
    std::unique_ptr<ddraw::DisplayDevice> second;
    ASSERT_EQ(sut_->Driver().Open(second), DD_OK);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Mode().width, mode.width);
    EXPECT_EQ(second->Mode().height, mode.height);
    EXPECT_EQ(second->Mode().pitch, mode.pitch);
    EXPECT_EQ(second->Mode().format, f);
    second.reset();
    testsupport::DirectDrawSession session(&sut_->Driver());
    ASSERT_EQ(session.surface_result, DD_OK);
    const DDSURFACEDESC desc = session.Describe();
    EXPECT_EQ(desc.dwWidth, mode.width);
    EXPECT_EQ(desc.dwHeight, mode.height);
    EXPECT_EQ(desc.lPitch, mode.pitch);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, f.bits_per_pixel);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, f.red_mask);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, f.green_mask);
    EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, f.blue_mask);
}

TEST_P(DisplayDriverContract, ThePrimaryMemoryHoldsTheWholeScreenAtThePitch)
{
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    const ddraw::DisplayMode& mode = device_->Mode();
    const LONG w = LONG(mode.width);
    const LONG h = LONG(mode.height);
    // The corners and the padding at the end of the last row are the memory's (the
    // sanitizers see a write past it).
    BYTE* memory = device_->Memory();
    memory[0] = 1;
    // The last byte of the last row, padding included, is at height * pitch - 1: for 480 rows of
    // 2560 bytes that is 1228799.
    memory[std::size_t(h - 1) * std::size_t(mode.pitch) + std::size_t(mode.pitch) - 1] = 1;
    // The whole screen is fetched into it, and the lock ends.
    RECT written{};
    ASSERT_EQ(device_->Fetch(RECT{0, 0, w, h}, written), DD_OK);
    // An empty result is allowed, since a fetch may find nothing to bring into the memory.
    // Otherwise the rectangle must not reach past the screen.
    EXPECT_TRUE(Empty(written) || Within(written, RECT{0, 0, w, h})) << Describe(written);
    EXPECT_EQ(device_->Present({}), DD_OK);
    EXPECT_NE(device_->Memory(), nullptr);
}

TEST_P(DisplayDriverContract, RectanglesOffTheScreenOrEmptyAreRefusedAndLeaveNothingLocked)
{
    const RECT& area = Area();
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    const LONG w = LONG(device_->Mode().width);
    const LONG h = LONG(device_->Mode().height);
    const RECT refused[] = {
        {w - 10, 0, w + 1, 10},  // past the right edge
        {0, h - 10, 10, h + 1},  // past the bottom
        {-1, 0, 10, 10},         // left of the screen
        {0, -1, 10, 10},         // above it
        {w, h, w + 10, h + 10},  // wholly outside
        {10, 10, 10, 20},        // empty
        {20, 20, 10, 10},        // inverted
    };
    // Refusals have to be silent: whatever is printed from here to GetCapturedStderr is compared
    // with an empty string.
    testing::internal::CaptureStderr();
    for (const RECT& r : refused) {
        RECT written{};
        EXPECT_EQ(device_->Fetch(r, written), DDERR_INVALIDPARAMS) << Describe(r);
        // Presented although its fetch was refused: the rectangle is checked here again, and a bad
        // one gets the same code.
        EXPECT_EQ(device_->Present({r}), DDERR_INVALIDPARAMS) << Describe(r);
    }
    // Through DirectDraw too, and the lock table holds none of them.
    {
        testsupport::DirectDrawSession session(&sut_->Driver());
        ASSERT_EQ(session.surface_result, DD_OK);
        DDSURFACEDESC desc;
        for (const RECT& r : refused) EXPECT_EQ(session.Lock(&r, desc), DDERR_INVALIDPARAMS) << Describe(r);
        // A null rectangle asks for the whole surface, which would collide with a lock left behind
        // by any of the refused ones.
        ASSERT_EQ(session.Lock(nullptr, desc), DD_OK) << "a refused rectangle is still locked";
        EXPECT_EQ(session.Unlock(desc), DD_OK);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The device holds no lock of them either: a frame after them is shown at once.
    ASSERT_NO_FATAL_FAILURE(ShowBackground(1));
    ASSERT_NO_FATAL_FAILURE(Frame(area, {In(area, 3, 3, 40, 20)}, 2));
    EXPECT_TRUE(sut_->Shows(area, expected_));
}

struct PartsCase {
    const char* name;
    std::vector<RECT> parts;  // relative to the area's corner, within its 160 x 100
};

TEST_P(DisplayDriverContract, PresentedPartsShowExactlyAndNothingAroundThemChanges)
{
    const PartsCase cases[] = {
        {"one pixel at a corner", {{0, 0, 1, 1}}},
        {"one pixel inside", {{77, 41, 78, 42}}},
        {"a band across the area", {{0, 50, 160, 53}}},
        {"blocks far apart", {{2, 2, 12, 9}, {130, 80, 158, 99}}},
        {"touching columns", {{40, 10, 41, 90}, {41, 10, 42, 90}}},
        {"all of it", {{0, 0, 160, 100}}},
    };
    const RECT& area = Area();
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    ASSERT_NO_FATAL_FAILURE(ShowBackground(1));
    std::uint32_t seed = 10;
    // The cases build on each other: expected_ keeps the parts of earlier rounds, so each check
    // also covers pixels that should have stayed. A new seed per round makes a part that was not
    // shown differ from what was there before.
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RECT> parts;
        for (const RECT& p : c.parts) parts.push_back(In(area, p.left, p.top, p.right, p.bottom));
        ASSERT_NO_FATAL_FAILURE(Frame(area, parts, seed++));
        ASSERT_TRUE(sut_->Shows(area, expected_));
        EXPECT_TRUE(device_->Showing(area));
    }
}

TEST_P(DisplayDriverContract, ALockThatEndsWithoutPartsShowsNothingAndEndsTheLock)
{
    struct Ending {
        const char* name;
        std::function<void(ddraw::DisplayDevice&, const RECT&)> end;
    };
    // Both endings are run on the same device, so the second also meets whatever state the first
    // one left.
    const Ending endings[] = {
        {"an empty present", [](ddraw::DisplayDevice& d, const RECT&) { EXPECT_EQ(d.Present({}), DD_OK); }},
        {"an abandoned lock", [](ddraw::DisplayDevice& d, const RECT& r) { d.Abandoned(r); }},
    };
    const RECT& area = Area();
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    ASSERT_NO_FATAL_FAILURE(ShowBackground(1));
    std::uint32_t seed = 20;
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        RECT written{};
        ASSERT_EQ(device_->Fetch(area, written), DD_OK);
        // Written and never presented: where the screen shows only what is presented,
        // none of it may appear.
        if (sut_->ShowsOnlyPresented()) {
            for (LONG y = area.top + 30; y < area.top + 60; ++y)
                for (LONG x = area.left + 50; x < area.left + 110; ++x) WritePixel(x, y, NoiseAt(x, y, 99));
        }
        // Control returns with no lock held, whichever way it ended; a lock still open would spoil
        // the fetch of the frame below.
        e.end(*device_, area);
        // The lock is over: the next one's parts are shown.
        const RECT corner = In(area, 150, 90, 160, 100);
        // The corner starts at 150,90 in the area, clear of the block at 50 to 110 by 30 to 60
        // written above. Expected_ knows nothing of that block, so the check fails if presenting
        // the corner brings it to the screen.
        ASSERT_NO_FATAL_FAILURE(Frame(corner, {corner}, seed++));
        EXPECT_TRUE(sut_->Shows(area, expected_));
    }
}

TEST_P(DisplayDriverContract, AFetchAfterPresentsHoldsWhatTheScreenShows)
{
    const RECT& area = Area();
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    ASSERT_NO_FATAL_FAILURE(ShowBackground(1));
    // Frames of a part each, the next fetched over the whole area: whichever memory the
    // device hands out holds every frame before.
    const RECT parts[] = {In(area, 0, 0, 160, 10), In(area, 20, 30, 60, 90), In(area, 159, 0, 160, 100)};
    std::uint32_t seed = 30;
    for (const RECT& part : parts) {
        SCOPED_TRACE(Describe(part));
        // Fetches the whole area but presents one part. A device that alternates between buffers
        // must therefore carry the earlier parts into the one it hands out next, or the comparison
        // below finds old pixels.
        ASSERT_NO_FATAL_FAILURE(Frame(area, {part}, seed++));
        ASSERT_TRUE(sut_->Shows(area, expected_));
        RECT written{};
        ASSERT_EQ(device_->Fetch(area, written), DD_OK);
        EXPECT_TRUE(Empty(written) || Within(written, area)) << Describe(written);
        const Image held = ImageOf(device_->Memory());
        int wrong = 0;
        // Counted rather than compared as vectors, so a failure prints one number instead of
        // thousands of pixels.
        for (std::size_t i = 0; i < held.pixels.size(); ++i) wrong += held.pixels[i] != expected_.pixels[i];
        EXPECT_EQ(wrong, 0) << "pixels of the locked memory that the screen does not show";
        // Nothing was changed under this fetch; the empty present only ends the lock so that the
        // next round can start its own.
        EXPECT_EQ(device_->Present({}), DD_OK);
    }
}

TEST_P(DisplayDriverContract, AReferenceWhereOfferedHoldsWhatTheScreenShowsApartFromTheMemory)
{
    const RECT& area = Area();
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    ASSERT_NO_FATAL_FAILURE(ShowBackground(1));
    std::uint32_t seed = 40;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        RECT written{};
        ASSERT_EQ(device_->Fetch(area, written), DD_OK);
        const BYTE* reference = device_->Reference(area);
        // Checked in both directions: a device that offers no reference must return null, and one
        // that does must return it on every round, since the background has been shown by then.
        ASSERT_EQ(reference != nullptr, sut_->OffersReference());
        if (reference != nullptr) {
            // If both were the same memory, the equality checks would pass and yet the reference
            // would change with each write.
            EXPECT_NE(reference, device_->Memory()) << "the reference is the memory the lock writes";
            const Image before = ImageOf(reference);
            EXPECT_EQ(before.pixels, expected_.pixels) << "the reference is not what the screen shows";
            EXPECT_EQ(ImageOf(device_->Memory()).pixels, expected_.pixels);
            // Written through the lock, the memory changes and the reference does not.
            const RECT part = In(area, 10 + round * 20, 10, 30 + round * 20, 40);
            for (LONG y = part.top; y < part.bottom; ++y)
                for (LONG x = part.left; x < part.right; ++x) WritePixel(x, y, NoiseAt(x, y, seed));
            EXPECT_EQ(ImageOf(reference).pixels, before.pixels) << "the reference changed with the memory";
            ASSERT_EQ(device_->Present({}), DD_OK);
            // What the memory holds but never presented is no longer the screen's: the
            // next frame rewrites it whole.
            ASSERT_NO_FATAL_FAILURE(Frame(area, {area}, seed++));
        } else {
            ASSERT_EQ(device_->Present({}), DD_OK);
            ASSERT_NO_FATAL_FAILURE(Frame(area, {In(area, 0, 0, 160, 20)}, seed++));
        }
        ASSERT_TRUE(sut_->Shows(area, expected_));
    }
}

TEST_P(DisplayDriverOutsideContract, WhatAnotherProgramDrewIsInTheNextFetch)
{
    const RECT& area = Area();
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    ASSERT_NO_FATAL_FAILURE(ShowBackground(1));
    const RECT drawn[] = {In(area, 30, 20, 50, 35), In(area, 0, 0, 160, 100), In(area, 159, 99, 160, 100)};
    std::uint32_t value = 0x123456;
    for (const RECT& d : drawn) {
        SCOPED_TRACE(Describe(d));
        // Unsigned arithmetic wraps, which is well defined. The mask keeps the colour to bits that
        // can be read back, and the masked value feeds the next round.
        value = (value * 2654435761u + 12345u) & sut_->ShownBits();
        sut_->DrawFromOutside(d, value);
        // Drawing from outside bypasses Frame, so the expected image has to be updated by hand, in
        // coordinates relative to the area.
        for (LONG y = d.top; y < d.bottom; ++y)
            for (LONG x = d.left; x < d.right; ++x) expected_.at(x - area.left, y - area.top) = value;
        RECT written{};
        ASSERT_EQ(device_->Fetch(area, written), DD_OK);
        // The report has to cover at least what the other program drew, and the next check keeps
        // it inside what was fetched. It may be larger than the drawn rectangle, so equality is
        // not asked for.
        EXPECT_TRUE(Within(d, written)) << "told " << Describe(written) << " was written";
        EXPECT_TRUE(Within(written, area)) << Describe(written);
        EXPECT_EQ(ImageOf(device_->Memory()).pixels, expected_.pixels);
        if (const BYTE* reference = device_->Reference(area); reference != nullptr) {
            EXPECT_EQ(ImageOf(reference).pixels, expected_.pixels) << "the reference is not what the screen shows";
        }
        EXPECT_EQ(device_->Present({}), DD_OK);
    }
    EXPECT_TRUE(sut_->Shows(area, expected_));
}

TEST_P(DisplayDriverLossContract, AScreenGoneIsLostForGoodAndNothingBreaks)
{
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    testsupport::DirectDrawSession session(&sut_->Driver());
    ASSERT_EQ(session.surface_result, DD_OK);
    const RECT r{10, 10, 30, 20};
    RECT written{};
    // One complete frame while the screen is still there, so that the loss reported later is known
    // to come from LoseScreen.
    ASSERT_EQ(device_->Fetch(r, written), DD_OK);
    ASSERT_EQ(device_->Present({r}), DD_OK);
    EXPECT_FALSE(device_->Lost());

    // Losing a server may make libraries print; the text is captured to keep it out of the test's
    // output and is not checked.
    testing::internal::CaptureStderr();
    sut_->LoseScreen();
    // The device learns of it from the calls that find the screen gone, or from the
    // program's loop.
    EXPECT_TRUE(PollUntil([&] {
        sut_->Pump();
        // A successful fetch opens a lock and must be paired with a present, or the next try would
        // begin with one still held. The results are not checked, as the screen may go between the
        // two calls.
        if (device_->Fetch(r, written) == DD_OK) device_->Present({r});
        return device_->Lost();
    })) << "the device never saw its screen go";
    // Once lost, the device must go on refusing with the same code instead of trying again or
    // crashing.
    EXPECT_EQ(device_->Fetch(r, written), DDERR_SURFACELOST);
    EXPECT_EQ(device_->Present({r}), DDERR_SURFACELOST);
    EXPECT_TRUE(device_->Lost());
    DDSURFACEDESC desc;
    EXPECT_EQ(session.Lock(&r, desc), DDERR_SURFACELOST);
    // The session and the device are torn down here, with the screen already gone, because closing
    // must work then too. It comes before the capture ends so that anything printed on closing is
    // caught as well.
    session.Release();
    device_.reset();
    testing::internal::GetCapturedStderr();
}

// Wayland has no other program drawing on the screen; the loss runs on a server of the
// test's own only, so the fixture's programs leave it out.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DisplayDriverOutsideContract);
// GoogleTest otherwise reports a failure for a parameterized suite that is defined but never
// instantiated in the program.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DisplayDriverLossContract);

}  // namespace contract
