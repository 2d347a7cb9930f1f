/*
 * Tests the virtual display that the other DirectDraw tests rely on: its call log, its scripted
 * results, its pixel memory and the lifetime of its objects. An ActiveDriverScope, made directly
 * or inside Attached, puts a display behind DirectDrawCreate; calls on the resulting objects are
 * then logged and can be given a scripted result. The log tests compare names, arguments and
 * object addresses after the calls. The screen tests need no DirectDraw object and work on the
 * display's pixels directly.
 */
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "surface_fixture.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddraw::Call;
using ddraw::VirtualDisplay;
using ddrawtest::Attached;
using ddrawtest::EmptyDesc;
using ddrawtest::PrimaryRequest;

// The log keeps arguments and objects as integers, so pointers are converted before they are
// compared. An address can still be compared this way after its object is released, since nothing
// is dereferenced.
std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

TEST(VirtualDisplayTest, RecordsEveryCallInOrderWithItsArgumentsAndObject)
{
    VirtualDisplay display(32, 8, ddraw::kIndexed8);
    ddraw::ActiveDriverScope scope(display);
    const HWND window = 0x1234;

    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    dd->SetCooperativeLevel(window, DDSCL_NORMAL);
    DDSURFACEDESC desc = PrimaryRequest();
    IDirectDrawSurface* surface = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &surface, nullptr), DD_OK);
    surface->GetSurfaceDesc(&desc);
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(surface->GetPalette(&palette), DD_OK);
    palette->Release();
    surface->Release();
    dd->Release();

    // The order is that of the calls, releases included. Names carry the kind of object as a
    // prefix, except for the free function DirectDrawCreate.
    EXPECT_EQ(display.CallNames(),
              (std::vector<std::string>{"DirectDrawCreate", "DirectDraw.SetCooperativeLevel",
                                        "DirectDraw.CreateSurface", "Surface.GetSurfaceDesc", "Surface.GetPalette",
                                        "Palette.Release", "Surface.Release", "DirectDraw.Release"}));
    const std::vector<Call>& calls = display.Calls();
    ASSERT_EQ(calls.size(), 8u);
    // DirectDrawCreate is called on no object, so its self is 0.
    EXPECT_EQ(calls[0].self, 0u);
    EXPECT_EQ(calls[1].args, (std::vector<std::uintptr_t>{window, DDSCL_NORMAL}));
    EXPECT_EQ(calls[1].self, Address(dd));
    EXPECT_EQ(calls[2].args, (std::vector<std::uintptr_t>{Address(&desc), Address(&surface), 0}));
    EXPECT_EQ(calls[2].desc.dwSize, sizeof(DDSURFACEDESC));
    // GetSurfaceDesc has since filled the same desc with other flags. Finding 0 here shows that
    // the log copied the record at the time of the call and did not keep just its address.
    EXPECT_EQ(calls[2].desc.dwFlags, 0u);
    EXPECT_EQ(calls[2].desc.ddsCaps.dwCaps, 0x200u);
    EXPECT_EQ(calls[3].args, (std::vector<std::uintptr_t>{Address(&desc)}));
    EXPECT_EQ(calls[3].self, Address(surface));
    EXPECT_EQ(calls[4].args, (std::vector<std::uintptr_t>{Address(&palette)}));
    EXPECT_EQ(calls[5].self, Address(palette));
    EXPECT_EQ(calls[6].self, Address(surface));
    EXPECT_EQ(calls[7].self, Address(dd));
    EXPECT_EQ(display.LiveObjects(), 0);
}

TEST(VirtualDisplayTest, RecordsTheLockRectangleAndFlags)
{
    Attached at;
    ASSERT_NO_FATAL_FAILURE(at.Open());
    RECT rect{1, 2, 3, 4};
    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(at.surface->Lock(&rect, &desc, 0, nullptr), DD_OK);
    ASSERT_EQ(at.surface->Unlock(desc.lpSurface), DD_OK);

    // CallsTo takes the bare method name, without the "Surface." prefix that CallNames gives.
    const std::vector<Call> locks = at.display.CallsTo("Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].has_rect);
    EXPECT_EQ(locks[0].rect, rect);
    // The arguments are logged in call order: rectangle, record, flags, event. The rectangle's
    // contents are kept apart, in rect, with has_rect telling that one was passed.
    EXPECT_EQ(locks[0].args, (std::vector<std::uintptr_t>{Address(&rect), Address(&desc), 0, 0}));
    EXPECT_EQ(locks[0].desc.dwSize, sizeof(DDSURFACEDESC));
    const std::vector<Call> unlocks = at.display.CallsTo("Unlock");
    ASSERT_EQ(unlocks.size(), 1u);
    EXPECT_EQ(unlocks[0].args, (std::vector<std::uintptr_t>{Address(desc.lpSurface)}));
}

TEST(VirtualDisplayTest, ScriptedResultsComeInOrderOnceOrForGood)
{
    Attached at;
    ASSERT_NO_FATAL_FAILURE(at.Open());
    // Results for one method queue up. The first two serve one call each, then the Always entry
    // answers until ClearScript. A scripted DD_OK lets the lock go ahead as usual, which is why
    // the Unlock after the first Lock succeeds.
    at.display.Script("Lock", DD_OK);
    at.display.Script("Lock", DDERR_SURFACEBUSY);
    at.display.Script("Lock", DDERR_SURFACELOST, VirtualDisplay::Times::Always);

    DDSURFACEDESC desc = EmptyDesc();
    ASSERT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    ASSERT_EQ(at.surface->Unlock(nullptr), DD_OK);
    EXPECT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACEBUSY);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACELOST);
    }
    // The failed locks took no lock, so Unlock gives its own answer for a surface that is not
    // locked.
    EXPECT_EQ(at.surface->Unlock(nullptr), DDERR_NOTLOCKED) << "other methods are not scripted";

    // Dropping the script also ends the Always entry; without this the next Lock would still
    // report a lost surface.
    at.display.ClearScript();
    EXPECT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    EXPECT_EQ(at.surface->Unlock(nullptr), DD_OK);
}

struct ScriptedCall {
    const char* method;
    // Makes the one call under test on an opened Attached and returns its result. It may add
    // checks of its own, such as that a failed call left the result pointer null.
    std::function<HRESULT(Attached&)> call;
    friend void PrintTo(const ScriptedCall& c, std::ostream* os) { *os << c.method; }
};

class ScriptEveryCallTest : public ::testing::TestWithParam<ScriptedCall> {};

TEST_P(ScriptEveryCallTest, TheScriptedResultIsReturnedInsteadOfTheCallsOwn)
{
    Attached at(16, 16, ddraw::kIndexed8);
    ASSERT_NO_FATAL_FAILURE(at.Open());
    // Scripted after Open, because Open itself calls DirectDrawCreate and CreateSurface and would
    // use up a result meant for the call under test.
    at.display.Script(GetParam().method, DDERR_INVALIDOBJECT);
    EXPECT_EQ(GetParam().call(at), DDERR_INVALIDOBJECT);
    // The two are the DirectDraw object and the surface that Open made; a third would mean the
    // failed call had created something.
    EXPECT_EQ(at.display.LiveObjects(), 2) << "nothing was made";
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ScriptEveryCallTest,
    ::testing::Values(ScriptedCall{"DirectDrawCreate",
                                   [](Attached&) {
                                       IDirectDraw* dd = nullptr;
                                       const HRESULT result = DirectDrawCreate(nullptr, &dd, nullptr);
                                       EXPECT_EQ(dd, nullptr);
                                       return result;
                                   }},
                      ScriptedCall{"SetCooperativeLevel",
                                   [](Attached& at) { return at.dd->SetCooperativeLevel(1, DDSCL_NORMAL); }},
                      ScriptedCall{"CreateSurface",
                                   [](Attached& at) {
                                       DDSURFACEDESC request = PrimaryRequest();
                                       IDirectDrawSurface* surface = nullptr;
                                       const HRESULT result = at.dd->CreateSurface(&request, &surface, nullptr);
                                       EXPECT_EQ(surface, nullptr);
                                       return result;
                                   }},
                      ScriptedCall{"GetSurfaceDesc",
                                   [](Attached& at) {
                                       DDSURFACEDESC desc = EmptyDesc();
                                       const HRESULT result = at.surface->GetSurfaceDesc(&desc);
                                       // The width is still 0 from EmptyDesc, so the scripted
                                       // failure did not fill in the record.
                                       EXPECT_EQ(desc.dwWidth, 0u);
                                       return result;
                                   }},
                      ScriptedCall{"GetPalette",
                                   [](Attached& at) {
                                       IDirectDrawPalette* palette = nullptr;
                                       const HRESULT result = at.surface->GetPalette(&palette);
                                       EXPECT_EQ(palette, nullptr);
                                       return result;
                                   }},
                      ScriptedCall{"Lock",
                                   [](Attached& at) {
                                       DDSURFACEDESC desc = EmptyDesc();
                                       return at.surface->Lock(nullptr, &desc, 0, nullptr);
                                   }},
                      ScriptedCall{"Unlock",
                                   [](Attached& at) {
                                       DDSURFACEDESC desc = EmptyDesc();
                                       // Unlock needs a held lock, or its own DDERR_NOTLOCKED
                                       // could get in the way. Lock is not scripted in this case
                                       // and works as usual.
                                       EXPECT_EQ(at.surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
                                       const HRESULT result = at.surface->Unlock(desc.lpSurface);
                                       // The script served one call, so this Unlock is a real one.
                                       // It succeeds because the scripted failure did not let go
                                       // of the lock.
                                       EXPECT_EQ(at.surface->Unlock(desc.lpSurface), DD_OK) << "still held";
                                       return result;
                                   }}),
    [](const auto& info) { return std::string(info.param.method); });

TEST(VirtualDisplayScreenTest, PixelsAreLittleEndianAndPackedAtThreeBytes)
{
    VirtualDisplay display(5, 2, ddraw::kRgb24);
    EXPECT_EQ(display.Pitch(), 16);  // 15 bytes, rounded up to 4
    ASSERT_EQ(display.Screen().size(), 32u);
    // A 24-bit pixel has no room for the top byte, so 0xAB is dropped. Pixel (1, 1) starts at 1 *
    // 16 + 1 * 3 = 19, and its low byte 0x56 comes first.
    display.SetPixel(1, 1, 0xAB123456);
    const BYTE expected[] = {0x56, 0x34, 0x12};
    EXPECT_EQ(display.Screen()[16 + 3], expected[0]);
    EXPECT_EQ(display.Screen()[16 + 4], expected[1]);
    EXPECT_EQ(display.Screen()[16 + 5], expected[2]);
    // First byte of the next pixel: a four-byte write would have put 0xAB here.
    EXPECT_EQ(display.Screen()[16 + 6], 0u);
    EXPECT_EQ(display.Pixel(1, 1), 0x123456u);
    EXPECT_EQ(display.Pixel(0, 1), 0u);
    EXPECT_EQ(display.Pixel(2, 1), 0u);
    // Columns run from 0 to 4 and rows from 0 to 1, so x = 5 and y = 2 are each the first value
    // outside.
    EXPECT_THROW(display.Pixel(5, 0), std::out_of_range);
    EXPECT_THROW(display.SetPixel(0, 2, 0), std::out_of_range);

    display.Fill(0x010203);
    for (DWORD y = 0; y < 2; ++y) {
        for (DWORD x = 0; x < 5; ++x) {
            EXPECT_EQ(display.Pixel(x, y), 0x010203u);
        }
    }
}

TEST(VirtualDisplayScreenTest, ModesNoScreenCouldHaveAreRefused)
{
    EXPECT_THROW(VirtualDisplay(0, 10), std::invalid_argument);
    EXPECT_THROW(VirtualDisplay(10, 0), std::invalid_argument);
    EXPECT_THROW(VirtualDisplay(10, 10, ddraw::PixelFormat{DDPF_RGB, 12, 0xF00, 0x0F0, 0x00F}), std::invalid_argument);
    // Ten 16-bit pixels take 20 bytes. A pitch of 19 is too short for a row, a negative one is
    // refused, and exactly 20 is accepted below.
    EXPECT_THROW(VirtualDisplay(10, 10, ddraw::kRgb16, 19), std::invalid_argument);
    EXPECT_THROW(VirtualDisplay(10, 10, ddraw::kRgb16, -20), std::invalid_argument);
    EXPECT_NO_THROW(VirtualDisplay(10, 10, ddraw::kRgb16, 20));
}

TEST(VirtualDisplayScreenTest, AModeChangeGivesANewBlackScreen)
{
    VirtualDisplay display(4, 4, ddraw::kRgb32);
    display.Fill(0xFFFFFF);
    // Six 16-bit pixels need 12 bytes, but the given pitch of 16 is kept, so three rows make 16 *
    // 3 = 48 bytes.
    display.ChangeMode(6, 3, ddraw::kRgb16, 16);
    EXPECT_EQ(display.Mode().width, 6u);
    EXPECT_EQ(display.Mode().height, 3u);
    EXPECT_EQ(display.Mode().format, ddraw::kRgb16);
    EXPECT_EQ(display.Pitch(), 16);
    ASSERT_EQ(display.Screen().size(), 48u);
    // The last pixel of the new screen; it would not be 0 if the white fill had carried over.
    EXPECT_EQ(display.Pixel(5, 2), 0u);
}

TEST(VirtualDisplayTest, ObjectsMayOutliveTheDisplayTheyWereOpenedOn)
{
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    {
        // Declared before the scope, so at the closing brace the scope ends first, while the
        // display it refers to still exists.
        auto display = std::make_unique<VirtualDisplay>();
        ddraw::ActiveDriverScope scope(*display);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        DDSURFACEDESC request = PrimaryRequest();
        ASSERT_EQ(dd->CreateSurface(&request, &surface, nullptr), DD_OK);
    }
    DDSURFACEDESC desc = EmptyDesc();
    // The display is gone by now, so whatever a lock needs has to be kept alive by the objects
    // themselves.
    EXPECT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    // The test gives up its own reference, yet one remains while the surface lives. The surface's
    // Release then returns 0.
    EXPECT_EQ(dd->Release(), 1u);
    EXPECT_EQ(surface->Release(), 0u);
}

}  // namespace
