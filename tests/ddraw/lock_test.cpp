#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ddraw/change_finder.h"
#include "ddraw/direct_draw_object.h"
#include "ddraw/lock_table.h"
#include "surface_fixture.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddraw::PixelFormat;
using ddrawtest::Attached;
using ddrawtest::EmptyDesc;

constexpr DWORD kWidth = 64;
constexpr DWORD kHeight = 48;
// Each row ends in 272 - 256 = 16 bytes of padding.
constexpr LONG kPitch = 272;  // wider than a row (256), so width * 4 in place of the pitch shows
// Right and bottom are exclusive. The braces accept the change from unsigned to signed because
// both values are constants that fit in a LONG.
constexpr RECT kWhole{0, 0, LONG{kWidth}, LONG{kHeight}};

// Neighbouring pixels differ in every byte, across rows as well as along them.
DWORD Pattern(DWORD x, DWORD y) { return 0x01000000u + y * 0x00010307u + x * 0x000B0D11u; }

// SetPixel keeps as many low bytes as a pixel has.
void PaintPattern(ddraw::VirtualDisplay& display)
{
    // Goes by the current mode of the display and not by kWidth and kHeight, so it also fits the
    // tests that open a screen of another size.
    for (DWORD y = 0; y < display.Mode().height; ++y) {
        for (DWORD x = 0; x < display.Mode().width; ++x) {
            display.SetPixel(x, y, Pattern(x, y));
        }
    }
}

// Puts a pixel together with its lowest byte first, whatever its size: the bytes 11 22 33 00 give
// 0x00332211. Going byte by byte also avoids an unaligned read of 3-byte pixels.
DWORD ReadPixel(const BYTE* at, DWORD bytes)
{
    DWORD value = 0;
    for (DWORD i = 0; i < bytes; ++i) {
        value |= DWORD{at[i]} << (8 * i);
    }
    return value;
}

class LockTest : public ::testing::Test {
protected:
    LockTest() : at(kWidth, kHeight, ddraw::kRgb32, kPitch) {}
    // A fatal failure here keeps the test body from running, so the tests may use at.surface
    // without checking it.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(at.Open()); }

    HRESULT Lock(RECT rect, DDSURFACEDESC& desc, DWORD flags = 0)
    {
        return at.surface->Lock(&rect, &desc, flags, nullptr);
    }
    HRESULT Lock(RECT rect)
    {
        DDSURFACEDESC desc = EmptyDesc();
        return Lock(rect, desc);
    }
    // Passes a null rectangle, which is a different call from Lock(kWhole) even though both cover
    // the same pixels.
    HRESULT LockWhole(DDSURFACEDESC& desc) { return at.surface->Lock(nullptr, &desc, 0, nullptr); }
    HRESULT LockWhole()
    {
        DDSURFACEDESC desc = EmptyDesc();
        return LockWhole(desc);
    }
    // Changes every byte of the locked rectangle at address, so that all of it is sent.
    static void InvertLocked(void* address, const RECT& rect)
    {
        // Fits only this fixture's surface, with 4 bytes a pixel and rows kPitch apart. For {10,
        // 10, 20, 20} it changes 40 bytes in each of 10 rows and leaves the rest of each row
        // alone.
        auto* row = static_cast<BYTE*>(address);
        for (LONG y = rect.top; y < rect.bottom; ++y, row += kPitch)
            for (LONG i = 0; i < (rect.right - rect.left) * 4; ++i) row[i] = static_cast<BYTE>(~row[i]);
    }

    Attached at;
};

// ---- which rectangles may be locked ----

struct RectCase {
    const char* name;
    RECT rect;
    HRESULT expected;
    // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
    // in place of the raw bytes of the struct.
    friend void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }
};

class LockRectTest : public LockTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(LockRectTest, LocksOnlyNonEmptyRectanglesWithinTheSurface)
{
    const RectCase& c = GetParam();
    DDSURFACEDESC desc = EmptyDesc();
    // The record's own address serves as a non-null marker that no lock would hand out.
    desc.lpSurface = &desc;  // left alone by a refusal
    ASSERT_EQ(Lock(c.rect, desc), c.expected);
    if (c.expected == DD_OK) {
        // The list must hold exactly this rectangle: fetching more than was asked for, or fetching
        // twice, fails here.
        EXPECT_EQ(at.display.Fetches(), std::vector<RECT>{c.rect});
        // An unlock sends only what changed, so without this there would be no presented rectangle
        // to compare.
        InvertLocked(desc.lpSurface, c.rect);
        EXPECT_EQ(at.surface->Unlock(desc.lpSurface), DD_OK);
        EXPECT_EQ(at.display.Presents(), std::vector<RECT>{c.rect});
    } else {
        EXPECT_EQ(desc.lpSurface, &desc);
        EXPECT_TRUE(at.display.Fetches().empty());
        // A whole-surface lock overlaps whatever a refused call might have left held, so its
        // success shows that nothing was.
        EXPECT_EQ(Lock(kWhole), DD_OK) << "a refused lock holds nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, LockRectTest,
    ::testing::Values(RectCase{"Inside", {10, 10, 20, 20}, DD_OK}, RectCase{"Whole", {0, 0, 64, 48}, DD_OK},
                      RectCase{"TouchingBottomRight", {54, 38, 64, 48}, DD_OK},
                      RectCase{"LastPixel", {63, 47, 64, 48}, DD_OK},
                      RectCase{"OffLeft", {-1, 0, 10, 10}, DDERR_INVALIDPARAMS},
                      RectCase{"OffTop", {0, -1, 10, 10}, DDERR_INVALIDPARAMS},
                      RectCase{"OffRight", {60, 0, 65, 10}, DDERR_INVALIDPARAMS},
                      RectCase{"OffBottom", {0, 40, 10, 49}, DDERR_INVALIDPARAMS},
                      RectCase{"WhollyOutside", {100, 100, 110, 110}, DDERR_INVALIDPARAMS},
                      RectCase{"ZeroWidth", {10, 10, 10, 20}, DDERR_INVALIDPARAMS},
                      RectCase{"ZeroHeight", {10, 10, 20, 10}, DDERR_INVALIDPARAMS},
                      RectCase{"InvertedHorizontally", {20, 10, 10, 20}, DDERR_INVALIDPARAMS},
                      RectCase{"InvertedVertically", {10, 20, 20, 10}, DDERR_INVALIDPARAMS},
                      RectCase{"HugeCoordinates", {0x7FFFFFF0, 0, 0x7FFFFFFF, 10}, DDERR_INVALIDPARAMS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, ANullRectangleLocksTheWholeSurfaceAndANullAddressUnlocksIt)
{
    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(LockWhole(desc), DD_OK);
    EXPECT_EQ(at.display.Fetches(), std::vector<RECT>{kWhole});
    // The last pixel stands for the far corner: it is busy only if the null rectangle really held
    // the surface up to its right and bottom edges.
    EXPECT_EQ(Lock(RECT{63, 47, 64, 48}), DDERR_SURFACEBUSY);
    InvertLocked(desc.lpSurface, kWhole);
    EXPECT_EQ(at.surface->Unlock(nullptr), DD_OK);
    EXPECT_EQ(at.display.Presents(), std::vector<RECT>{kWhole});
    // Shows that the null address ended the hold as well as sending the pixels.
    EXPECT_EQ(Lock(RECT{63, 47, 64, 48}), DD_OK);
}

TEST_F(LockTest, AWrongOrMissingRecordIsRefused)
{
    EXPECT_EQ(at.surface->Lock(nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
    DDSURFACEDESC desc = EmptyDesc();
    // The caller states the size of its record in dwSize, and a wrong size is refused before
    // anything is fetched or written to lpSurface.
    desc.dwSize = 0;
    EXPECT_EQ(LockWhole(desc), DDERR_INVALIDPARAMS);
    EXPECT_EQ(desc.lpSurface, nullptr);
    EXPECT_TRUE(at.display.Fetches().empty());
}

TEST_F(LockTest, TheRecordDescribesTheSurfaceNotTheRectangle)
{
    DDSURFACEDESC desc = EmptyDesc();
    // A 10 by 10 rectangle away from the origin, so that a record giving the rectangle's size
    // could not pass for the surface's 64 by 48.
    ASSERT_EQ(Lock(RECT{5, 6, 15, 16}, desc), DD_OK);
    EXPECT_EQ(desc.dwSize, sizeof(DDSURFACEDESC));
    // The mask leaves other flags free: these six must be set, and more may be.
    EXPECT_EQ(desc.dwFlags & (DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE),
              DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE);
    EXPECT_EQ(desc.dwWidth, kWidth);
    EXPECT_EQ(desc.dwHeight, kHeight);
    EXPECT_EQ(desc.lPitch, kPitch);
    EXPECT_EQ(desc.ddsCaps.dwCaps, DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(desc.ddpfPixelFormat.dwSize, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, DDPF_RGB);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xFF0000u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x00FF00u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, 0x0000FFu);
}

// ---- held locks ----

struct SecondLock {
    const char* name;
    RECT rect;
    HRESULT expected;
    friend void PrintTo(const SecondLock& c, std::ostream* os) { *os << c.name; }
};

// Each case tries one rectangle against a held lock on {10, 10, 20, 20}, whose last pixel is (19,
// 19).
class BusyTest : public LockTest, public ::testing::WithParamInterface<SecondLock> {};

TEST_P(BusyTest, ARectangleOverAHeldLockIsBusyAtOnceOthersAreHeldAlongside)
{
    const SecondLock& c = GetParam();
    DDSURFACEDESC first = EmptyDesc();
    ASSERT_EQ(Lock(RECT{10, 10, 20, 20}, first), DD_OK);

    DDSURFACEDESC second = EmptyDesc();
    // DDLOCK_WAIT asks to wait for a busy surface, but the holder is this same thread, so a call
    // that waited would never return.
    EXPECT_EQ(Lock(c.rect, second, DDLOCK_WAIT), c.expected) << "waiting is never done";
    // The second lock must go before the first one is ended, or the relock at the end would meet
    // it and not show that the first was freed.
    if (c.expected == DD_OK) {
        EXPECT_EQ(at.surface->Unlock(second.lpSurface), DD_OK);
    }
    EXPECT_EQ(at.surface->Unlock(first.lpSurface), DD_OK);
    EXPECT_EQ(Lock(c.rect), DD_OK) << "free again once the first is unlocked";
}

INSTANTIATE_TEST_SUITE_P(Rectangles, BusyTest,
                         ::testing::Values(SecondLock{"Same", {10, 10, 20, 20}, DDERR_SURFACEBUSY},
                                           SecondLock{"Overlapping", {15, 15, 25, 25}, DDERR_SURFACEBUSY},
                                           SecondLock{"SharingOneCornerPixel", {19, 19, 30, 30}, DDERR_SURFACEBUSY},
                                           SecondLock{"Inside", {12, 12, 13, 13}, DDERR_SURFACEBUSY},
                                           SecondLock{"Around", {0, 0, 64, 48}, DDERR_SURFACEBUSY},
                                           SecondLock{"LeftNeighbour", {0, 10, 10, 20}, DD_OK},
                                           SecondLock{"RightNeighbour", {20, 10, 30, 20}, DD_OK},
                                           SecondLock{"AboveNeighbour", {10, 0, 20, 10}, DD_OK},
                                           SecondLock{"BelowNeighbour", {10, 20, 20, 30}, DD_OK},
                                           SecondLock{"Apart", {40, 30, 50, 40}, DD_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, TwoSurfacesShareTheScreensLocks)
{
    // Made by the same DirectDraw object as at.surface, unlike in the next test, where each
    // surface has an object of its own.
    IDirectDrawSurface* other = nullptr;
    DDSURFACEDESC request = ddrawtest::PrimaryRequest();
    ASSERT_EQ(at.dd->CreateSurface(&request, &other, nullptr), DD_OK);
    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(Lock(RECT{0, 0, 8, 8}, desc), DD_OK);

    DDSURFACEDESC other_desc = EmptyDesc();
    RECT over{4, 4, 12, 12};
    EXPECT_EQ(other->Lock(&over, &other_desc, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(other->Unlock(desc.lpSurface), DDERR_NOTLOCKED) << "only the surface that locked unlocks";
    EXPECT_EQ(at.surface->Unlock(desc.lpSurface), DD_OK);
    // The same rectangle that was busy above now succeeds, so the failed calls in between left
    // nothing behind.
    EXPECT_EQ(other->Lock(&over, &other_desc, 0, nullptr), DD_OK);
    // Released with its lock still held; the count of 0 shows that a lock adds no reference to the
    // surface.
    EXPECT_EQ(other->Release(), 0u);
}

// Each DirectDraw object has memory of its own: an overlap held by another object on
// the same screen must be busy, or its later unlock would show what it fetched before
// the other's pixels went up.
TEST_F(LockTest, TwoDirectDrawObjectsOnOneScreenSeeEachOthersLocks)
{
    ddrawtest::Attached& first = at;
    IDirectDraw* dd = nullptr;
    // The fixture's display is still the active driver, so this second object opens on the same
    // screen.
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    IDirectDrawSurface* second = nullptr;
    DDSURFACEDESC request = ddrawtest::PrimaryRequest();
    ASSERT_EQ(dd->CreateSurface(&request, &second, nullptr), DD_OK);
    auto lock_second = [&](RECT rect, DDSURFACEDESC& desc) { return second->Lock(&rect, &desc, 0, nullptr); };

    const RECT held{0, 0, 8, 8};
    BYTE* const address = first.LockOrFail(&held);
    ASSERT_NE(address, nullptr);
    // Sets pixels 0 to 7 of row 0 to 0x5A5A5A5A in the first object's memory; the screen gets them
    // at the unlock further down.
    std::memset(address, 0x5A, 8 * 4);  // row 0 of the rectangle

    DDSURFACEDESC desc = EmptyDesc();
    EXPECT_EQ(lock_second(RECT{4, 0, 12, 8}, desc), DDERR_SURFACEBUSY);
    EXPECT_EQ(lock_second(RECT{0, 0, 64, 48}, desc), DDERR_SURFACEBUSY);
    ASSERT_EQ(lock_second(RECT{8, 0, 16, 8}, desc), DD_OK) << "the neighbour is free";
    EXPECT_EQ(second->Unlock(address), DDERR_NOTLOCKED) << "only the surface that locked unlocks";
    EXPECT_EQ(second->Unlock(desc.lpSurface), DD_OK);

    EXPECT_EQ(first.surface->Unlock(address), DD_OK);
    ASSERT_EQ(lock_second(RECT{4, 0, 12, 8}, desc), DD_OK) << "free once given back";
    // The second lock starts at x = 4, inside the 8 pixels the first one wrote. Its memory is
    // separate, so the value can only have come by way of the screen.
    EXPECT_EQ(ReadPixel(static_cast<BYTE*>(desc.lpSurface), 4), 0x5A5A5A5Au) << "it reads what the first showed";
    EXPECT_EQ(second->Unlock(desc.lpSurface), DD_OK);
    // The second unlock wrote nothing, so the first object's pixel has to be there still.
    EXPECT_EQ(at.display.Pixel(4, 0), 0x5A5A5A5Au);

    // A surface that goes while it holds a lock gives it up for the others too.
    ASSERT_EQ(lock_second(RECT{0, 0, 4, 4}, desc), DD_OK);
    // The surface goes without an Unlock, and its destruction must take the hold on {0, 0, 4, 4}
    // off the screen's locks.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(Lock(RECT{0, 0, 4, 4}), DD_OK);
    EXPECT_EQ(dd->Release(), 0u);
}

// Another screen (another display) keeps its own locks.
TEST(ScreenLocks, EachScreenHasItsOwn)
{
    ddrawtest::Attached one;
    ASSERT_NO_FATAL_FAILURE(one.Open());
    // This lock stays held to the end, so the second screen is locked over the same rectangle
    // while the first is busy.
    ASSERT_NE(one.LockOrFail(&kWhole), nullptr);
    ddrawtest::Attached other;
    ASSERT_NO_FATAL_FAILURE(other.Open());
    EXPECT_NE(other.LockOrFail(&kWhole), nullptr);
}

// ---- addresses ----

struct AddressCase {
    const char* name;
    PixelFormat format;
    LONG pitch;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
};

// Does not build on LockTest, whose surface has a fixed size and format. Each case here opens a 37
// by 23 screen, an odd width that makes a packed 24-bit row 111 bytes, not a multiple of 4.
class LockAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(LockAddressTest, TheAddressIsTheTopLeftPixelOfTheRectangleAndThePitchStaysPut)
{
    const AddressCase& c = GetParam();
    Attached at(37, 23, c.format, c.pitch);
    ASSERT_NO_FATAL_FAILURE(at.Open());
    PaintPattern(at.display);
    const DWORD bytes = at.display.Mode().bytes_per_pixel();
    // Read back from the display, because the pitch in the case may be 0 and so cannot be used for
    // arithmetic.
    const LONG pitch = at.display.Pitch();

    // Learns where the surface memory begins. The lock is ended at once, since it would make the
    // ones below busy; comparing with its address later requires the memory to stay in place
    // between locks.
    DDSURFACEDESC whole = EmptyDesc();
    ASSERT_EQ(at.surface->Lock(nullptr, &whole, 0, nullptr), DD_OK);
    auto* const base = static_cast<BYTE*>(whole.lpSurface);
    ASSERT_EQ(at.surface->Unlock(base), DD_OK);

    // The whole surface, part of a single row, the last pixel alone, and a block that reaches the
    // bottom right corner.
    for (RECT rect : {RECT{0, 0, 37, 23}, RECT{5, 3, 9, 4}, RECT{36, 22, 37, 23}, RECT{1, 20, 37, 23}}) {
        DDSURFACEDESC desc = EmptyDesc();
        ASSERT_EQ(at.surface->Lock(&rect, &desc, 0, nullptr), DD_OK);
        auto* const address = static_cast<BYTE*>(desc.lpSurface);
        // With 3 bytes a pixel, the rectangle starting at (5, 3) begins 3 * pitch + 15 bytes after
        // the base.
        EXPECT_EQ(address, base + std::size_t(rect.top) * std::size_t(pitch) + std::size_t(rect.left) * bytes);
        // The pitch is that of the surface even for a narrow rectangle, so stepping by it from the
        // address lands on the same column one row down.
        EXPECT_EQ(desc.lPitch, pitch);
        // What the rectangle shows, reached from the address as a caller reaches it.
        for (LONG y = 0; y < rect.bottom - rect.top; ++y) {
            for (LONG x = 0; x < rect.right - rect.left; ++x) {
                const BYTE* pixel = address + std::size_t(y) * std::size_t(desc.lPitch) + std::size_t(x) * bytes;
                // The address counts from the corner of the rectangle and the display from that of
                // the screen, so left and top are added on one side only.
                ASSERT_EQ(ReadPixel(pixel, bytes), at.display.Pixel(DWORD(rect.left + x), DWORD(rect.top + y)))
                    << "pixel (" << x << ", " << y << ") of the rectangle";
            }
        }
        ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    }
}

// Covers pixels of 1, 2, 3 and 4 bytes. The given pitch of 160 is 12 more than the 37 * 4 = 148
// bytes of a row, so a width used as the pitch would fail.
INSTANTIATE_TEST_SUITE_P(Formats, LockAddressTest,
                         ::testing::Values(AddressCase{"Indexed8", ddraw::kIndexed8, 0},
                                           AddressCase{"Rgb16", ddraw::kRgb16, 0},
                                           AddressCase{"PackedRgb24", ddraw::kRgb24, 0},
                                           AddressCase{"Rgb32GivenPitch", ddraw::kRgb32, 160}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the screen shows ----

TEST_F(LockTest, LockReadsTheScreenAsItIsNow)
{
    at.display.SetPixel(3, 4, 0x00112233);
    BYTE* address = at.LockOrFail(nullptr);
    ASSERT_NE(address, nullptr);
    // Row 4, column 3 is 4 * 272 + 12 = 1100 bytes into the surface.
    EXPECT_EQ(ReadPixel(address + 4 * kPitch + 3 * 4, 4), 0x00112233u);
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);

    at.display.SetPixel(3, 4, 0x00445566);  // drawn by someone else meanwhile
    address = at.LockOrFail(nullptr);
    ASSERT_NE(address, nullptr);
    // A lock that reused the memory of the last one without fetching would still read 0x00112233.
    EXPECT_EQ(ReadPixel(address + 4 * kPitch + 3 * 4, 4), 0x00445566u);
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
}

TEST_F(LockTest, WritesShowAtUnlockAndOnlyInsideTheRectangle)
{
    PaintPattern(at.display);
    // A copy of the raw screen bytes, padding included, which Pixel cannot reach.
    const std::vector<BYTE> before(at.display.Screen().begin(), at.display.Screen().end());
    const RECT rect{8, 5, 20, 9};

    BYTE* const address = at.LockOrFail(&rect);
    ASSERT_NE(address, nullptr);
    // The rectangle, and the memory round it (one row above and below, one pixel either side).
    for (LONG y = -1; y <= rect.bottom - rect.top; ++y) {
        // Steps through y = -1 to 4 for a rectangle 4 rows high, each time from one pixel left of
        // it and over 12 + 2 = 14 pixels. These writes stay in the surface's memory because the
        // rectangle lies at least a pixel inside the surface on each side.
        std::memset(address + y * kPitch - 4, 0xEE, std::size_t(rect.right - rect.left + 2) * 4);
    }
    EXPECT_EQ(std::vector<BYTE>(at.display.Screen().begin(), at.display.Screen().end()), before)
        << "nothing shows before Unlock";

    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    for (DWORD y = 0; y < kHeight; ++y) {
        for (DWORD x = 0; x < kWidth; ++x) {
            const bool inside =
                LONG(x) >= rect.left && LONG(x) < rect.right && LONG(y) >= rect.top && LONG(y) < rect.bottom;
            // The top byte of the pattern never passes 3 on this surface, so a pattern pixel
            // cannot be mistaken for 0xEEEEEEEE.
            ASSERT_EQ(at.display.Pixel(x, y), inside ? 0xEEEEEEEEu : Pattern(x, y)) << "(" << x << ", " << y << ")";
        }
    }
    // The padding past each row is no part of the screen either.
    for (DWORD y = 0; y < kHeight; ++y) {
        // Bytes 256 to 271 of each row.
        for (std::size_t i = kWidth * 4; i < std::size_t(kPitch); ++i) {
            ASSERT_EQ(at.display.Screen()[y * kPitch + i], before[y * kPitch + i]);
        }
    }
}

// ---- unlocking ----

TEST_F(LockTest, UnlockingAnAddressNotHandedOutChangesNothing)
{
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_NOTLOCKED) << "nothing held";

    const RECT rect{10, 10, 20, 20};
    BYTE* const address = at.LockOrFail(&rect);
    ASSERT_NE(address, nullptr);
    *address = 0x77;

    // One pixel to the right, still inside the locked rectangle: an address has to match exactly,
    // and lying within the rectangle is not enough.
    EXPECT_EQ(at.surface->Unlock(address + 4), DDERR_NOTLOCKED) << "not the top-left pixel";
    EXPECT_EQ(at.surface->Unlock(address - kPitch), DDERR_NOTLOCKED);
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_NOTLOCKED) << "no whole-surface lock is held";
    // None of the refused unlocks may have sent the changed byte or ended the hold; the next two
    // checks confirm both.
    EXPECT_TRUE(at.display.Presents().empty());
    EXPECT_EQ(at.display.Pixel(10, 10), 0u);
    EXPECT_EQ(Lock(rect), DDERR_SURFACEBUSY) << "still held";

    EXPECT_EQ(at.surface->Unlock(address), DD_OK);
    EXPECT_EQ(at.display.Pixel(10, 10), 0x77u);
    EXPECT_EQ(at.surface->Unlock(address), DDERR_NOTLOCKED) << "unlocked once only";
    // One present for one successful unlock: the repeated call sent nothing again.
    EXPECT_EQ(at.display.Presents().size(), 1u);
}

TEST_F(LockTest, AnExplicitWholeSurfaceLockIsUnlockedByANullAddressToo)
{
    BYTE* const address = at.LockOrFail(&kWhole);
    ASSERT_NE(address, nullptr);
    InvertLocked(address, kWhole);
    // What counts is that the lock covers the whole surface, not whether it was asked for with a
    // null rectangle or a full one.
    EXPECT_EQ(at.surface->Unlock(nullptr), DD_OK);
    EXPECT_EQ(at.display.Presents(), std::vector<RECT>{kWhole});
}

// ---- what an unlock sends ----

// Only the changed pixel goes back: another client's drawing elsewhere in the rectangle
// between the lock and the unlock stays on the screen, as on a real framebuffer.
TEST_F(LockTest, AnUnlockSendsOnlyThePixelsThatChanged)
{
    const RECT rect{10, 10, 30, 30};
    BYTE* const address = at.LockOrFail(&rect);
    ASSERT_NE(address, nullptr);
    // Drawn on the screen after the fetch, so the locked memory still has the old value at this
    // place. Sending the whole rectangle back would wipe the new pixel out.
    at.display.SetPixel(25, 25, 0x00123456);
    // Two rows down and two pixels across from (10, 10) is (12, 12). With the lowest byte first,
    // the pixel becomes 0x00332211.
    std::memcpy(address + 2 * kPitch + 2 * 4, "\x11\x22\x33\x00", 4);
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    EXPECT_EQ(at.display.Presents(), (std::vector<RECT>{RECT{12, 12, 13, 13}}));
    EXPECT_EQ(at.display.Pixel(12, 12), 0x00332211u);
    EXPECT_EQ(at.display.Pixel(25, 25), 0x00123456u);

    // The next lock starts from the screen, the other client's pixel included.
    BYTE* const again = at.LockOrFail(&rect);
    ASSERT_NE(again, nullptr);
    // 15 rows and 15 pixels from (10, 10) is (25, 25), where the other client drew.
    EXPECT_EQ(ReadPixel(again + 15 * kPitch + 15 * 4, 4), 0x00123456u);
    ASSERT_EQ(at.surface->Unlock(again), DD_OK);
    EXPECT_EQ(at.display.Presents().size(), 1u) << "nothing more was changed";
    // PresentCalls counts unlocks that reached the device, Presents the rectangles sent: two
    // calls, but one rectangle.
    EXPECT_EQ(at.display.PresentCalls(), 2);
}

// A device that keeps the newest presented memory has the unlock compare against it, with
// no copy of the rectangle of the library's own; frames that follow each other through
// several rectangles send exactly what changed.
TEST_F(LockTest, AnUnlockComparesWithTheNewestBufferWhereTheDeviceHasOne)
{
    at.display.OfferReference(true);
    PaintPattern(at.display);
    const RECT rects[] = {RECT{10, 10, 30, 30}, RECT{11, 10, 31, 30}, RECT{0, 0, 64, 48}};
    std::vector<RECT> expected;
    for (const RECT& rect : rects) {
        BYTE* const address = at.LockOrFail(&rect);
        ASSERT_NE(address, nullptr);
        std::memcpy(address + 3 * kPitch + 4 * 4, "\x11\x22\x33\x00", 4);
        ASSERT_EQ(at.surface->Unlock(address), DD_OK);
        expected.push_back(RECT{rect.left + 4, rect.top + 3, rect.left + 5, rect.top + 4});
        EXPECT_EQ(at.display.Pixel(DWORD(rect.left + 4), DWORD(rect.top + 3)), 0x00332211u);
    }
    EXPECT_EQ(at.display.Presents(), expected);
    auto* object = dynamic_cast<DirectDrawObject*>(at.dd);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Changes().ShadowBytes(), 0u);
}

TEST_F(LockTest, AnUnlockWithNothingChangedSendsNothing)
{
    PaintPattern(at.display);
    for (int i = 0; i < 3; ++i) {
        BYTE* const address = at.LockOrFail(&kWhole);
        ASSERT_NE(address, nullptr);
        address[5] ^= 0xFF;  // changed and changed back
        address[5] ^= 0xFF;
        ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    }
    EXPECT_TRUE(at.display.Presents().empty());
    EXPECT_EQ(at.display.PresentCalls(), 3) << "the device still hears of each unlock";
    EXPECT_EQ(at.display.Pixel(1, 0), Pattern(1, 0));
}

// What the caller wrote is on the screen after the unlock, to the last byte of each
// row's last changed pixel, in every pixel size; nothing outside the rectangle moves, and
// a lock that follows starts from that screen, so that it sends nothing.
struct WriteCase {
    const char* name;
    // The pixels the caller changes and the byte of each, in the rectangle's coordinates
    // (a row's first pixel changed in its first byte only, its last in its last byte only).
    std::vector<std::vector<int>> changes;  // {x, y, byte, x, y, byte, ...} a row
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

// A 304 x 16 rectangle of a 320 x 24 screen: changes at least 128 and at most 227 pixels
// apart on a row are read as runs of their own.
constexpr RECT kWide{8, 4, 312, 20};
constexpr int kLastX = kWide.right - kWide.left - 1;
constexpr int kLastY = kWide.bottom - kWide.top - 1;
constexpr int kLastByte = -1;  // the pixel's last byte, whatever its size

const WriteCase kWrites[] = {
    {"FirstPixelOfARow", {{0, 5, 0}}},
    {"LastPixelOfARow", {{kLastX, 5, kLastByte}}},
    {"FirstAndLastPixelOfTheRectangle", {{0, 0, 0, kLastX, kLastY, kLastByte}}},
    {"LastRow", {{3, kLastY, 0, 4, kLastY, 0, 5, kLastY, kLastByte}}},
    {"RowsFromEndToEnd", {{0, 7, 0, kLastX, 7, kLastByte}, {0, 8, 0, kLastX, 8, kLastByte}}},
    {"RunsFarApartOnARow", {{20, 9, 0, 21, 9, 1, 22, 9, kLastByte, 200, 9, 0, 201, 9, 1, 202, 9, kLastByte}}},
    {"RunsFarApartEndingTheRow", {{100, 9, 0, 101, 9, kLastByte, kLastX - 1, 9, 0, kLastX, 9, kLastByte}}},
    {"RunsFarApartOnEveryRow",
     {{40, 0, 0, 45, 0, kLastByte, 190, 0, 0, 197, 0, kLastByte},
      {40, kLastY, 0, 45, kLastY, kLastByte, 190, kLastY, 0, 197, kLastY, kLastByte}}},
};

using WriteParam = std::tuple<PixelFormat, int>;

std::string FormatName(const PixelFormat& format)
{
    return format.flags == DDPF_PALETTEINDEXED8 ? "Indexed8" : "Rgb" + std::to_string(format.bits_per_pixel);
}

class WrittenPixelsTest : public ::testing::TestWithParam<WriteParam> {};

TEST_P(WrittenPixelsTest, ReachTheScreenToTheirLastByte)
{
    const PixelFormat format = std::get<0>(GetParam());
    const WriteCase& c = kWrites[std::get<1>(GetParam())];
    Attached at(320, 24, format);
    ASSERT_NO_FATAL_FAILURE(at.Open());
    PaintPattern(at.display);
    const std::vector<BYTE> before(at.display.Screen().begin(), at.display.Screen().end());
    const std::size_t bytes = at.display.Mode().bytes_per_pixel();
    const std::size_t pitch = std::size_t(at.display.Pitch());

    BYTE* const address = at.LockOrFail(&kWide);
    ASSERT_NE(address, nullptr);
    std::vector<BYTE> expected = before;
    for (const std::vector<int>& row : c.changes) {
        for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
            const std::size_t byte = row[i + 2] == kLastByte ? bytes - 1 : std::size_t(row[i + 2]);
            const std::size_t at_rect = std::size_t(row[i + 1]) * pitch + std::size_t(row[i]) * bytes + byte;
            address[at_rect] ^= 0xA5;
            expected[std::size_t(kWide.top) * pitch + std::size_t(kWide.left) * bytes + at_rect] ^= 0xA5;
        }
    }
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    const std::vector<BYTE> shown(at.display.Screen().begin(), at.display.Screen().end());
    for (std::size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(int(shown[i]), int(expected[i])) << "byte " << i % pitch << " of row " << i / pitch;
    for (const RECT& part : at.display.Presents())
        EXPECT_TRUE(part.left >= kWide.left && part.top >= kWide.top && part.right <= kWide.right &&
                    part.bottom <= kWide.bottom);

    const std::size_t presents = at.display.Presents().size();
    BYTE* const again = at.LockOrFail(&kWide);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(at.surface->Unlock(again), DD_OK);
    EXPECT_EQ(at.display.Presents().size(), presents) << "an unlock with nothing written sent something";
}

INSTANTIATE_TEST_SUITE_P(Writes, WrittenPixelsTest,
                         ::testing::Combine(::testing::Values(ddraw::kIndexed8, ddraw::kRgb16, ddraw::kRgb24,
                                                              ddraw::kRgb32),
                                            ::testing::Range(0, int(std::size(kWrites)))),
                         [](const testing::TestParamInfo<WriteParam>& info) {
                             return FormatName(std::get<0>(info.param)) + kWrites[std::get<1>(info.param)].name;
                         });

// Changes too far apart to be worth merging, more of them than an unlock sends parts:
// the device is asked for the most parts it takes, apart from each other, and the
// screen shows every change.
TEST(ManyChanges, AreSentAsTheMostPartsAndNoMore)
{
    Attached at(600, 400, ddraw::kRgb32);
    ASSERT_NO_FATAL_FAILURE(at.Open());
    PaintPattern(at.display);
    const RECT whole{0, 0, 600, 400};
    BYTE* const address = at.LockOrFail(&whole);
    ASSERT_NE(address, nullptr);
    // A hundred 400-pixel runs four rows apart: two neighbours' bounds cost more than they do.
    for (LONG y = 0; y < 400; y += 4)
        for (LONG x = 100; x < 500; ++x) address[std::size_t(y) * 2400 + std::size_t(x) * 4] ^= 0xFF;
    const std::vector<BYTE> written(address, address + 400 * 2400);
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);

    const std::vector<RECT>& parts = at.display.Presents();
    EXPECT_EQ(parts.size(), ChangeFinder::kMostParts);
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(Overlap(parts[i], parts[j])) << "parts " << i << " and " << j << " overlap";
    EXPECT_TRUE(std::equal(written.begin(), written.end(), at.display.Screen().begin()))
        << "the screen differs from what was written";
}

// A lock of a rectangle that only partly overlaps the last one compares the unlock with
// what the memory held at the lock in all of it. Here the part the last lock did not
// cover changed while the frames went whole (the caller changed everything twice in a
// row), so a comparison there with what the memory held before would miss the change back.
TEST_F(LockTest, ALockOverlappingTheLastOnesRectangleComparesWithTheMemoryAtTheLock)
{
    PaintPattern(at.display);
    BYTE* address = nullptr;
    for (int frame = 0; frame < 2; ++frame) {
        address = at.LockOrFail(&kWhole);
        ASSERT_NE(address, nullptr);
        InvertLocked(address, kWhole);
        ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    }
    address = at.LockOrFail(&kWhole);  // sent whole, as frames are for a while now
    ASSERT_NE(address, nullptr);
    address[30 * kPitch + 40 * 4] ^= 0xFF;
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    ASSERT_EQ(at.display.Pixel(40, 30), Pattern(40, 30) ^ 0xFFu);

    // Until unlocks are looked at again, and send nothing where nothing changed.
    const RECT first{0, 0, 32, 24};
    std::size_t sent = 0;
    int locks = 0;
    do {
        sent = at.display.Presents().size();
        address = at.LockOrFail(&first);
        ASSERT_NE(address, nullptr);
        ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    } while (at.display.Presents().size() != sent && ++locks < 1000);

    const RECT across{16, 12, 48, 36};
    address = at.LockOrFail(&across);
    ASSERT_NE(address, nullptr);
    address[18 * kPitch + 24 * 4] ^= 0xFF;  // (40, 30) back as it was
    ASSERT_EQ(at.surface->Unlock(address), DD_OK);
    EXPECT_EQ(at.display.Pixel(40, 30), Pattern(40, 30));
    EXPECT_EQ(std::vector<RECT>(at.display.Presents().begin() + std::ptrdiff_t(sent), at.display.Presents().end()),
              (std::vector<RECT>{RECT{40, 30, 41, 31}}));
}

// ---- failures of the device ----

TEST_F(LockTest, AfterTheScreenChangesTheSurfaceIsLostForGood)
{
    const RECT rect{0, 0, 4, 4};
    BYTE* const held = at.LockOrFail(&rect);
    ASSERT_NE(held, nullptr);
    *held = 0x99;

    // The mode changes while the lock is held, so the memory being written no longer matches the
    // screen in size or format.
    at.display.ChangeMode(800, 600, ddraw::kRgb16);
    // The unlock reports the loss and ends the hold without sending the 0x99. Only this first call
    // says so; the next one finds nothing to unlock.
    EXPECT_EQ(at.surface->Unlock(held), DDERR_SURFACELOST);
    EXPECT_EQ(at.surface->Unlock(held), DDERR_NOTLOCKED) << "the hold went with the surface";
    EXPECT_TRUE(at.display.Presents().empty());
    EXPECT_EQ(at.display.Pixel(0, 0), 0u);
    // Repeated because the loss is lasting: being told of it once does not bring the surface back.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Lock(rect), DDERR_SURFACELOST);
        EXPECT_EQ(LockWhole(), DDERR_SURFACELOST);
    }
    // The one fetch is that of the lock taken before the mode changed.
    EXPECT_EQ(at.display.Fetches().size(), 1u) << "a lost surface fetches nothing";

    // The surface keeps describing what it was made with.
    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(at.surface->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, kWidth);
    EXPECT_EQ(desc.lPitch, kPitch);

    // A new attachment sees the new screen.
    IDirectDraw* dd = nullptr;
    // The lost surface and its object are still alive here; the new object opens beside them and
    // takes the mode as it is now.
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    IDirectDrawSurface* surface = nullptr;
    DDSURFACEDESC request = ddrawtest::PrimaryRequest();
    ASSERT_EQ(dd->CreateSurface(&request, &surface, nullptr), DD_OK);
    DDSURFACEDESC fresh = EmptyDesc();
    EXPECT_EQ(surface->Lock(nullptr, &fresh, 0, nullptr), DD_OK);
    EXPECT_EQ(fresh.dwWidth, 800u);
    // 800 pixels of 2 bytes each.
    EXPECT_EQ(fresh.lPitch, 1600);
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    surface->Release();
    dd->Release();
}

TEST_F(LockTest, AFailedFetchHoldsNothing)
{
    // The result is used up by the next fetch, which is why the second lock below succeeds.
    at.display.Script("Fetch", DDERR_GENERIC);
    EXPECT_EQ(Lock(kWhole), DDERR_GENERIC);
    // The failed lock covered the whole surface, so a hold left behind would be ended by the null
    // address and return DD_OK.
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_NOTLOCKED);
    EXPECT_EQ(Lock(kWhole), DD_OK);
}

TEST_F(LockTest, AFailedPresentIsReportedAndEndsTheHold)
{
    // Set before the lock but met only at the unlock, where the presenting is done.
    at.display.Script("Present", DDERR_GENERIC);
    ASSERT_EQ(Lock(kWhole), DD_OK);
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_GENERIC);
    // The pixels were not shown, yet the hold is gone: a failed unlock cannot be tried again, and
    // the surface can be locked afresh.
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_NOTLOCKED);
    EXPECT_EQ(Lock(kWhole), DD_OK);
}

// As from a faulty driver: the lock is held without an address, and a null address
// gives it back without showing anything.
TEST_F(LockTest, ALockWithoutMemoryHoldsItsRectangleUntilANullAddressUnlocks)
{
    // Makes the next lock succeed with a null lpSurface, so DD_OK by itself does not mean there is
    // memory to write to.
    at.display.ScriptLockWithoutMemory();
    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(Lock(RECT{10, 10, 20, 20}, desc), DD_OK);
    EXPECT_EQ(desc.lpSurface, nullptr);
    EXPECT_EQ(Lock(RECT{15, 15, 25, 25}), DDERR_SURFACEBUSY);
    // A null address otherwise ends only a whole-surface lock. Here it matches a small rectangle,
    // because null is the address that lock was given.
    EXPECT_EQ(at.surface->Unlock(nullptr), DD_OK);
    EXPECT_TRUE(at.display.Presents().empty());
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_NOTLOCKED);
    ASSERT_EQ(Lock(RECT{10, 10, 20, 20}, desc), DD_OK) << "scripted once";
    EXPECT_NE(desc.lpSurface, nullptr);
    EXPECT_EQ(at.surface->Unlock(desc.lpSurface), DD_OK);
}

TEST_F(LockTest, AScriptedResultIsReturnedWithoutLocking)
{
    // The scripted result comes back before the rectangle is fetched or held.
    at.display.Script("Lock", DDERR_WASSTILLDRAWING);
    DDSURFACEDESC desc = EmptyDesc();
    EXPECT_EQ(Lock(kWhole, desc), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(desc.lpSurface, nullptr);
    EXPECT_TRUE(at.display.Fetches().empty());
    EXPECT_EQ(Lock(kWhole), DD_OK) << "scripted once, nothing held";
}

}  // namespace
