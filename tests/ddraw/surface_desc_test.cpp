/*
 * Checks what a surface reports through GetSurfaceDesc and GetPalette. The cases build a virtual
 * display, open a primary surface on it and compare the answers with what the display was given.
 * Palette cases set the attachment before opening. Refused calls are checked too, for what they
 * leave in the caller's memory and for palette objects left behind.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "surface_fixture.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddraw::PixelFormat;
using ddrawtest::Attached;
using ddrawtest::EmptyDesc;

struct Screen {
    const char* name;
    DWORD width;
    DWORD height;
    PixelFormat format;
    LONG pitch;  // as given to the display (0: the default)
    // The default pitches here are the row's bytes rounded up to a multiple of 4: 63 pixels take
    // 63, 126, 189 and 252 bytes at 1 to 4 bytes each, giving 64, 128, 192 and 252.
    LONG expected_pitch;
    friend void PrintTo(const Screen& c, std::ostream* os) { *os << c.name; }
};

class SurfaceDescTest : public ::testing::TestWithParam<Screen> {};

TEST_P(SurfaceDescTest, DescribesTheScreensGeometryAndFormat)
{
    const Screen& screen = GetParam();
    Attached at(screen.width, screen.height, screen.format, screen.pitch);
    // A failed ASSERT inside Open returns from Open alone; this wrapper ends the test too, before
    // a null surface is used.
    ASSERT_NO_FATAL_FAILURE(at.Open());

    // Everything but dwSize is stale on the way in.
    DDSURFACEDESC desc;
    // A field the call forgets to write keeps the 0xA5 pattern and fails its comparison below,
    // those expected to be zero included.
    std::memset(static_cast<void*>(&desc), 0xA5, sizeof desc);
    desc.dwSize = sizeof(DDSURFACEDESC);
    ASSERT_EQ(at.surface->GetSurfaceDesc(&desc), DD_OK);

    EXPECT_EQ(desc.dwSize, sizeof(DDSURFACEDESC));
    EXPECT_EQ(desc.dwFlags, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT);
    EXPECT_EQ(desc.dwWidth, screen.width);
    EXPECT_EQ(desc.dwHeight, screen.height);
    EXPECT_EQ(desc.lPitch, screen.expected_pitch);
    // No lock is held, so there is no address to give, and the flags expected above leave out
    // DDSD_LPSURFACE.
    EXPECT_EQ(desc.lpSurface, nullptr);
    EXPECT_EQ(desc.ddsCaps.dwCaps, DDSCAPS_PRIMARYSURFACE);
    const DDPIXELFORMAT& pf = desc.ddpfPixelFormat;
    EXPECT_EQ(pf.dwSize, 32u);
    EXPECT_EQ(pf.dwFlags, screen.format.flags);
    EXPECT_EQ(pf.dwFourCC, 0u);
    EXPECT_EQ(pf.dwRGBBitCount, screen.format.bits_per_pixel);
    EXPECT_EQ(pf.dwRBitMask, screen.format.red_mask);
    EXPECT_EQ(pf.dwGBitMask, screen.format.green_mask);
    EXPECT_EQ(pf.dwBBitMask, screen.format.blue_mask);
    EXPECT_EQ(pf.dwRGBAlphaBitMask, 0u);
}

// Ten bits a channel: red in bits 20 to 29, green in 10 to 19, blue in 0 to 9, so masks guessed
// from the 32-bit depth would not match.
constexpr PixelFormat kDepth30{DDPF_RGB, 32, 0x3FF00000, 0x000FFC00, 0x000003FF};

// 63 pixels a row: an odd width, so every default pitch but the 32-bit one is padded.
INSTANTIATE_TEST_SUITE_P(Formats, SurfaceDescTest,
                         ::testing::Values(Screen{"Indexed8", 63, 5, ddraw::kIndexed8, 0, 64},
                                           Screen{"Rgb15", 63, 5, ddraw::kRgb15, 0, 128},
                                           Screen{"Rgb16", 63, 5, ddraw::kRgb16, 0, 128},
                                           Screen{"PackedRgb24", 63, 5, ddraw::kRgb24, 0, 192},
                                           Screen{"Rgb32", 63, 5, ddraw::kRgb32, 0, 252},
                                           Screen{"Depth30GivenPitch", 63, 5, kDepth30, 512, 512},
                                           Screen{"Rgb16GivenPitch", 100, 7, ddraw::kRgb16, 256, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceDescRecordTest, AWrongOrMissingRecordIsRefusedAndLeftAlone)
{
    Attached at;
    ASSERT_NO_FATAL_FAILURE(at.Open());
    EXPECT_EQ(at.surface->GetSurfaceDesc(nullptr), DDERR_INVALIDPARAMS);
    DDSURFACEDESC desc{};
    // Four bytes short of the real record; the zeros checked afterwards show that a refusal writes
    // neither width nor flags.
    desc.dwSize = sizeof(DDSURFACEDESC) - 4;
    EXPECT_EQ(at.surface->GetSurfaceDesc(&desc), DDERR_INVALIDPARAMS);
    EXPECT_EQ(desc.dwWidth, 0u);
    EXPECT_EQ(desc.dwFlags, 0u);
}

struct PaletteCase {
    const char* name;
    PixelFormat format;
    int attach;  // -1: as the display starts, 0: detached, 1: attached
    HRESULT expected;
    friend void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }
};

class GetPaletteTest : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(GetPaletteTest, GivesAPaletteExactlyWhenOneIsAttached)
{
    const PaletteCase& c = GetParam();
    Attached at(16, 16, c.format);
    if (c.attach >= 0) {
        at.display.SetPalette(c.attach == 1);
    }
    ASSERT_NO_FATAL_FAILURE(at.Open());

    // Starts as a junk non-null value, so the failing cases prove that GetPalette itself stores
    // null.
    IDirectDrawPalette* palette = reinterpret_cast<IDirectDrawPalette*>(std::uintptr_t{0x5a5a5a5a});
    EXPECT_EQ(at.surface->GetPalette(&palette), c.expected);
    if (c.expected == DD_OK) {
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(at.display.LiveObjects("Palette"), 1);
        EXPECT_EQ(palette->Release(), 0u);
    } else {
        EXPECT_EQ(palette, nullptr);
    }
    EXPECT_EQ(at.display.LiveObjects("Palette"), 0);
}

// Attachment decides, not the format: an indexed screen without a palette is refused, and an RGB
// screen with one succeeds.
INSTANTIATE_TEST_SUITE_P(Displays, GetPaletteTest,
                         ::testing::Values(PaletteCase{"IndexedHasOne", ddraw::kIndexed8, -1, DD_OK},
                                           PaletteCase{"IndexedDetached", ddraw::kIndexed8, 0, DDERR_NOPALETTEATTACHED},
                                           PaletteCase{"RgbHasNone", ddraw::kRgb16, -1, DDERR_NOPALETTEATTACHED},
                                           PaletteCase{"RgbAttached", ddraw::kRgb32, 1, DD_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetPaletteNullTest, ANullResultPointerIsRefused)
{
    Attached at(16, 16, ddraw::kIndexed8);
    ASSERT_NO_FATAL_FAILURE(at.Open());
    EXPECT_EQ(at.surface->GetPalette(nullptr), DDERR_INVALIDPARAMS);
    // A palette left alive here could not be released, as the caller got no pointer to it.
    EXPECT_EQ(at.display.LiveObjects("Palette"), 0);
}

}  // namespace
