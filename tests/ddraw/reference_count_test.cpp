/*
 * Checks how long the DirectDraw object, its surface and its palette live. The palette keeps the
 * surface alive and the surface keeps the DirectDraw object alive, so objects are expected to end
 * from the palette's end of that chain. One parameterised test tries the release orders and
 * compares the returned counts with the display's count of live objects; the others look at AddRef
 * and at a surface released while locked.
 */
#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "surface_fixture.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddrawtest::EmptyDesc;
using ddrawtest::PrimaryRequest;

// The values index held and the names in OrderName, so those names must stay in this order.
enum Object { kDirectDraw, kSurface, kPalette };

// Joins the names into one word such as PaletteSurfaceDirectDraw, because a GoogleTest parameter
// name must be unique and hold no spaces.
std::string OrderName(const std::array<Object, 3>& order)
{
    static const char* const names[] = {"DirectDraw", "Surface", "Palette"};
    std::string name;
    for (Object object : order) {
        name += names[object];
    }
    return name;
}

class ReleaseOrderTest : public ::testing::TestWithParam<std::array<Object, 3>> {};

// Whatever goes first, nothing dies while something made from it lives, and each
// Release returns the references that remain: those of the objects made from it.
TEST_P(ReleaseOrderTest, AnyOrderIsSafeAndReleasesEverything)
{
    ddraw::VirtualDisplay display(32, 8, ddraw::kIndexed8);
    ddraw::ActiveDriverScope scope(display);
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    DDSURFACEDESC request = PrimaryRequest();
    ASSERT_EQ(dd->CreateSurface(&request, &surface, nullptr), DD_OK);
    ASSERT_EQ(surface->GetPalette(&palette), DD_OK);
    ASSERT_EQ(display.LiveObjects(), 3);

    bool held[3] = {true, true, true};  // the test's own references
    for (Object next : GetParam()) {
        // Cleared before the expectations are worked out, so that they describe the state after
        // this release.
        held[next] = false;
        const bool surface_alive = held[kSurface] || held[kPalette];
        switch (next) {
        case kDirectDraw:
            // Releasing DirectDraw, surface and palette in that order gives 1, 1 and 0: the last
            // release takes the whole chain down.
            EXPECT_EQ(dd->Release(), surface_alive ? 1u : 0u);
            break;
        case kSurface:
            EXPECT_EQ(surface->Release(), held[kPalette] ? 1u : 0u);
            break;
        case kPalette:
            EXPECT_EQ(palette->Release(), 0u);
            break;
        }
        EXPECT_EQ(display.LiveObjects("Palette"), held[kPalette] ? 1 : 0);
        EXPECT_EQ(display.LiveObjects("Surface"), surface_alive ? 1 : 0);
        EXPECT_EQ(display.LiveObjects("DirectDraw"), surface_alive || held[kDirectDraw] ? 1 : 0);
        if (held[kSurface]) {
            // Still fully working, whatever has gone before it.
            DDSURFACEDESC desc = EmptyDesc();
            ASSERT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
            // At one byte a pixel, byte 31 is the last pixel of the first 32-pixel row.
            static_cast<BYTE*>(desc.lpSurface)[31] = 0x42;
            ASSERT_EQ(surface->Unlock(desc.lpSurface), DD_OK);
            EXPECT_EQ(display.Pixel(31, 0), 0x42u);
        }
    }
    EXPECT_EQ(display.LiveObjects(), 0);
    EXPECT_EQ(display.OpenDevices(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReleaseOrderTest,
    ::testing::Values(std::array{kPalette, kSurface, kDirectDraw}, std::array{kPalette, kDirectDraw, kSurface},
                      std::array{kSurface, kPalette, kDirectDraw}, std::array{kSurface, kDirectDraw, kPalette},
                      std::array{kDirectDraw, kPalette, kSurface}, std::array{kDirectDraw, kSurface, kPalette}),
    [](const auto& info) { return OrderName(info.param); });

TEST(ReferenceCountTest, EachObjectStartsWithOneReferenceAndAddRefAddsOne)
{
    ddrawtest::Attached at;
    ASSERT_NO_FATAL_FAILURE(at.Open());
    // Open made calls of its own; dropping them leaves just the AddRef and Release for the exact
    // list below.
    at.display.ClearCalls();

    EXPECT_EQ(at.surface->AddRef(), 2u);
    EXPECT_EQ(at.surface->Release(), 1u);
    EXPECT_EQ(at.display.LiveObjects("Surface"), 1);
    EXPECT_EQ(at.display.CallNames(), (std::vector<std::string>{"Surface.AddRef", "Surface.Release"}));

    // The DirectDraw object holds the program's reference and its surface's.
    EXPECT_EQ(at.dd->AddRef(), 3u);
    EXPECT_EQ(at.dd->Release(), 2u);
}

TEST(ReferenceCountTest, ASurfaceDestroyedWhileLockedGivesItsLocksUp)
{
    ddrawtest::Attached at;
    ASSERT_NO_FATAL_FAILURE(at.Open());
    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    static_cast<BYTE*>(desc.lpSurface)[0] = 0x55;
    EXPECT_EQ(at.surface->Release(), 0u);
    // The object is gone, so the pointer is cleared to keep the fixture's destructor from
    // releasing it again if a later step fails.
    at.surface = nullptr;
    EXPECT_TRUE(at.display.Presents().empty()) << "nothing was unlocked";
    EXPECT_EQ(at.display.Pixel(0, 0), 0u);

    DDSURFACEDESC request = PrimaryRequest();
    ASSERT_EQ(at.dd->CreateSurface(&request, &at.surface, nullptr), DD_OK);
    EXPECT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DD_OK) << "the old lock is not held";
    EXPECT_EQ(at.surface->Unlock(nullptr), DD_OK);
}

}  // namespace
