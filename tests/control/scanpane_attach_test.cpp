/*
 * Pins down what the pane does to DirectDraw while it is constructed and destroyed, and what it
 * publishes afterwards. Each test that needs a pane builds its own ScanpaneFixture, sets the
 * format, scripted results or application state first, and only then calls Create, because the
 * attach happens inside that call. The fixture's display logs the calls it receives and counts
 * live objects, so order, arguments and releases are compared against that log. Other tests cover
 * panes that stay unattached, the pixel-format values, the channel tables and the property list.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "scanpane_fixture.h"
#include "scanpane/vcl/exception.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

using Names = std::vector<std::string>;

// The values an unattached control publishes.
void ExpectUnattached(const TScanpane& pane)
{
    // Geometry reads -1 without a surface, since 0 would be a valid left or top; the format values
    // and Status below read 0 instead.
    for (Integer v : {pane.DPitch(), pane.DstWidth(), pane.DstHeight(), pane.DstTop(), pane.DstLeft(), pane.SrfWidth(),
                      pane.SrfHeight()})
        EXPECT_EQ(v, -1);
    for (Integer v : {pane.PixelLen(), pane.PixelWidth(), pane.PixelMask(), pane.RMask(), pane.GMask(), pane.BMask(),
                      pane.ColorCnt(), pane.Status()})
        EXPECT_EQ(v, 0);
    EXPECT_FALSE(pane.PaletteIndexed());
    EXPECT_FALSE(pane.Locked());
}

TEST(ScanpaneAttach, OpensThePrimarySurfaceWithTheRequestedArgumentsInOrder)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();

    // The list is exact: for this format an extra call, such as one for a palette, fails the test
    // as surely as a missing one.
    EXPECT_EQ(f.display.CallNames(), (Names{"DirectDrawCreate", "DirectDraw.SetCooperativeLevel",
                                            "DirectDraw.CreateSurface", "Surface.GetSurfaceDesc"}));
    const auto& calls = f.display.Calls();
    // Ends the test on a different count, because the lines below index as far as calls[3].
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args[0], 0u);  // the active display driver
    EXPECT_NE(calls[0].args[1], 0u);
    EXPECT_EQ(calls[0].args[2], 0u);  // no outer object
    EXPECT_EQ(calls[1].args, (std::vector<std::uintptr_t>{f.app->Handle(), DDSCL_NORMAL}));
    EXPECT_NE(f.app->Handle(), 0u);

    // The record as it stood at the CreateSurface call. GetSurfaceDesc is later handed the same
    // record to fill, yet the width and height logged here must still read 0.
    const DDSURFACEDESC& request = calls[2].desc;
    EXPECT_EQ(request.dwSize, sizeof(DDSURFACEDESC));
    EXPECT_EQ(request.dwFlags, 0u);
    EXPECT_EQ(request.ddsCaps.dwCaps, DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(request.dwWidth, 0u);
    EXPECT_EQ(request.dwHeight, 0u);
    EXPECT_EQ(request.ddpfPixelFormat.dwRGBBitCount, 0u);
    EXPECT_EQ(calls[2].args[2], 0u);
    // The request and the description are the control's one record.
    EXPECT_EQ(calls[3].args[0], calls[2].args[0]);

    EXPECT_EQ(pane->Status(), DD_OK);
    EXPECT_EQ(pane->DPitch(), f.display.Pitch());
    EXPECT_EQ(pane->SrfWidth(), 1280);
    EXPECT_EQ(pane->SrfHeight(), 1024);
    EXPECT_FALSE(pane->Locked());
    // Attaching fills in the surface's size and pitch but leaves the destination at its unattached
    // value.
    EXPECT_EQ(pane->DstLeft(), -1);
}

TEST(ScanpaneAttach, DestroyReleasesInReverseOrderOfAcquisition)
{
    // An indexed format makes the pane hold a palette besides the DirectDraw object and the
    // surface, hence three live objects and three releases to put in order.
    ScanpaneFixture f(ddraw::kIndexed8);
    TScanpane* pane = f.Create();
    EXPECT_TRUE(pane->PaletteIndexed());
    EXPECT_EQ(f.display.LiveObjects(), 3);
    // Drops the attach calls from the log, so the list below holds only what the destructor does.
    f.display.ClearCalls();

    delete pane;
    EXPECT_EQ(f.display.CallNames(), (Names{"Palette.Release", "Surface.Release", "DirectDraw.Release"}));
    EXPECT_EQ(f.display.LiveObjects(), 0);
    EXPECT_EQ(f.form->ComponentCount(), 0);
}

struct FailureCase {
    const char* name;
    const char* method;  // the call scripted to fail
    ddraw::PixelFormat format;
    const char* message;
    Names released;  // what the half-built control gives back, in order
};

class ScanpaneAttachFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanpaneAttachFailure, RaisesItsMessageAndReleasesWhatWasAcquired)
{
    const FailureCase& c = GetParam();
    ScanpaneFixture f(c.format);
    // Must come before Create, which makes the call that is to fail. The script takes the bare
    // method name, while the log puts the interface before it, as in DirectDraw.CreateSurface.
    f.display.Script(c.method, DDERR_OUTOFMEMORY);

    // The handler takes only EExternalException, so neither the FAIL() nor an exception of another
    // type can pass for the expected one.
    try {
        f.Create();
        FAIL() << "no exception";
    } catch (const EExternalException& e) {
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.ResultCode(), DDERR_OUTOFMEMORY);
        EXPECT_EQ(e.Cause(), "");
    }
    // Keeps only the releases, in log order; the calls that led up to the failure differ from row
    // to row.
    Names releases;
    for (const auto& name : f.display.CallNames())
        if (name.ends_with(".Release")) releases.push_back(name);
    EXPECT_EQ(releases, c.released);
    EXPECT_EQ(f.display.LiveObjects(), 0);
    // The half-built control is gone from its owner.
    EXPECT_EQ(f.form->ComponentCount(), 0);
}

// Each row fails one step later, so one more object has to be given back: none, then DirectDraw,
// then the surface before DirectDraw. The GetPalette row needs kIndexed8, a format for which the
// pane asks for a palette.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanpaneAttachFailure,
    ::testing::Values(
        FailureCase{"DirectDrawCreate", "DirectDrawCreate", ddraw::kRgb16, "Cannot initialize IDirectDraw", {}},
        FailureCase{"CreateSurface",
                    "CreateSurface",
                    ddraw::kRgb16,
                    "Cannot initialize IDirectDrawSurface",
                    {"DirectDraw.Release"}},
        FailureCase{"GetPalette",
                    "GetPalette",
                    ddraw::kIndexed8,
                    "Cannot initialize IDirectDrawPalette",
                    {"Surface.Release", "DirectDraw.Release"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanpaneAttach, IndexedFormatWithoutAPaletteRaisesThePaletteMessage)
{
    ScanpaneFixture f(ddraw::kIndexed8);
    f.display.SetPalette(false);
    // The inner handler checks the message and rethrows, so EXPECT_THROW still sees the exception
    // and reports the case where none comes.
    EXPECT_THROW(
        {
            try {
                f.Create();
            } catch (const EExternalException& e) {
                EXPECT_STREQ(e.what(), "Cannot initialize IDirectDrawPalette");
                throw;
            }
        },
        EExternalException);
    EXPECT_EQ(f.display.LiveObjects(), 0);
}

// Failures of these two calls neither raise nor show in Status, and the pane keeps both objects it
// acquired.
TEST(ScanpaneAttach, UnexaminedFailuresDoNotStopConstruction)
{
    ScanpaneFixture f;
    f.display.Script("SetCooperativeLevel", DDERR_INVALIDPARAMS);
    f.display.Script("GetSurfaceDesc", DDERR_INVALIDPARAMS);
    TScanpane* pane = f.Create();
    EXPECT_EQ(pane->Status(), DD_OK);
    EXPECT_EQ(f.display.LiveObjects(), 2);
}

TEST(ScanpaneUnattached, DesignedControlTouchesNoDisplay)
{
    ScanpaneFixture f;
    // Set before Create, since the pane decides while it is constructed whether to attach.
    f.form->SetDesigning(true);
    TScanpane* pane = f.Create();
    EXPECT_TRUE(f.display.Calls().empty());
    ExpectUnattached(*pane);
    EXPECT_EQ(pane->Lock(), nullptr);
    pane->Unlock(nullptr);
    EXPECT_TRUE(f.display.Calls().empty());
}

TEST(ScanpaneUnattached, NoApplicationOrNoApplicationWindow)
{
    // The first pass has no application at all, the second has one whose window handle is 0; both
    // must leave the pane unattached without an exception.
    for (bool no_application : {true, false}) {
        ScanpaneFixture f;
        // Declared after the fixture, so it is destroyed before the fixture is.
        std::unique_ptr<vcl::ApplicationScope> none;
        if (no_application) none = std::make_unique<vcl::ApplicationScope>(nullptr);
        else f.window_system->SetApplicationHandle(0);
        TScanpane* pane = f.Create();
        EXPECT_TRUE(f.display.Calls().empty()) << "no_application " << no_application;
        ExpectUnattached(*pane);
        EXPECT_EQ(pane->Lock(), nullptr);
        EXPECT_FALSE(pane->Locked());
    }
}

TEST(ScanpaneUnattached, SuccessfulCreateWithoutAnObject)
{
    ScanpaneFixture f;
    // The call reports success but hands back no object. The pane must stop there: no exception,
    // no further call, and Lock gives null without reaching the display.
    f.display.ScriptNullObject();
    TScanpane* pane = f.Create();
    EXPECT_EQ(f.display.CallNames(), (Names{"DirectDrawCreate"}));
    ExpectUnattached(*pane);
    EXPECT_EQ(pane->Lock(), nullptr);
    EXPECT_EQ(f.display.CallNames(), (Names{"DirectDrawCreate"}));
}

struct FormatCase {
    const char* name;
    ddraw::PixelFormat format;
    Integer pixel_len;
    Integer pixel_width;
    Integer pixel_mask;
    Integer color_cnt;
    bool indexed;
};

class ScanpaneFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ScanpaneFormat, PublishesTheSurfacePixelFormat)
{
    const FormatCase& c = GetParam();
    // Differs from the 1280 by 1024 seen with the default fixture, so a fixed size could not pass
    // both tests.
    ScanpaneFixture f(c.format, 800, 600);
    TScanpane* pane = f.Create();
    EXPECT_EQ(pane->PixelLen(), c.pixel_len);
    EXPECT_EQ(pane->PixelWidth(), c.pixel_width);
    EXPECT_EQ(pane->PixelMask(), c.pixel_mask);
    EXPECT_EQ(pane->ColorCnt(), c.color_cnt);
    // Masks are unsigned and published as Integer; the cast compares the same bits even when the
    // top one is set.
    EXPECT_EQ(pane->RMask(), static_cast<Integer>(c.format.red_mask));
    EXPECT_EQ(pane->GMask(), static_cast<Integer>(c.format.green_mask));
    EXPECT_EQ(pane->BMask(), static_cast<Integer>(c.format.blue_mask));
    EXPECT_EQ(pane->PaletteIndexed(), c.indexed);
    EXPECT_EQ(pane->DPitch(), f.display.Pitch());
    EXPECT_EQ(pane->SrfWidth(), 800);
    EXPECT_EQ(pane->SrfHeight(), 600);
    EXPECT_EQ(pane->Status(), 0);
    // Entry 255 is the whole channel; entry 0 is nothing.
    EXPECT_EQ(pane->RTable()[255], static_cast<Integer>(c.format.red_mask));
    EXPECT_EQ(pane->GTable()[255], static_cast<Integer>(c.format.green_mask));
    EXPECT_EQ(pane->BTable()[255], static_cast<Integer>(c.format.blue_mask));
    EXPECT_EQ(pane->RTable()[0], 0);
}

constexpr Integer kMaxInteger = std::numeric_limits<Integer>::max();

// Mask and count follow the pixel's storage width, not its colour bits: Rgb15 occupies 16 bits, so
// it has 2^16 - 1 = 65535 and 65536, just like Rgb16.
INSTANTIATE_TEST_SUITE_P(Table, ScanpaneFormat,
                         ::testing::Values(FormatCase{"Indexed8", ddraw::kIndexed8, 1, 8, 255, 256, true},
                                           FormatCase{"Rgb15", ddraw::kRgb15, 2, 16, 65535, 65536, false},
                                           FormatCase{"Rgb16", ddraw::kRgb16, 2, 16, 65535, 65536, false},
                                           FormatCase{"Rgb24", ddraw::kRgb24, 3, 24, 0xFFFFFF, 0x1000000, false},
                                           // 2^32 fits no Integer: all 32 mask bits, and the count saturates.
                                           FormatCase{"Rgb32", ddraw::kRgb32, 4, 32, -1, kMaxInteger, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry is i * max / 255, rounded down, then shifted to the mask's lowest bit, where max is the
// channel's largest value. For 0xF800 max is 31: entry 128 gives 3968 / 255 = 15.56, so 15, and 15
// << 11 = 0x7800. Rounding to nearest would give 16 and 0x8000, which is why 127 and 128 share a
// value here.
TEST(BuildChannelTable, ScalesIntensitiesToTheChannelAndPlacesThem)
{
    struct Case {
        DWORD mask;
        int entry;
        Integer value;
    };
    const Case cases[] = {
        {0xF800, 127, 0x7800},
        {0x07E0, 127, 0x03E0},
        {0x001F, 127, 0x000F},
        {0xF800, 128, 0x7800},
        {0x07E0, 128, 0x03E0},
        {0x001F, 128, 0x000F},
        {0xF800, 254, 0xF000},
        {0x07E0, 254, 0x07C0},
        {0x001F, 254, 0x001E},
        {0xF800, 255, 0xF800},
        {0x07E0, 255, 0x07E0},
        {0x001F, 255, 0x001F},
        {0x7C00, 255, 0x7C00},
        {0x3FF00000, 255, 0x3FF00000},
        {0x3FF00000, 128, 513 << 20},
        // The top channel of a 32-bit pixel: no overflow, the bits land where they belong.
        {0xFF000000u, 255, static_cast<Integer>(0xFF000000u)},
        {0, 255, 0},
    };
    for (const Case& c : cases) {
        TChannelTable table{};
        BuildChannelTable(c.mask, table);
        EXPECT_EQ(table[static_cast<std::size_t>(c.entry)], c.value)
            << std::hex << "mask 0x" << c.mask << " entry " << std::dec << c.entry;
    }
    TChannelTable red{};
    BuildChannelTable(0x00FF0000, red);
    // With eight bits max is 255, so the scaling changes nothing and entry i is i << 16; the whole
    // table is checked.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(red[static_cast<std::size_t>(i)], i * 65536);
}

TEST(ScanpaneProperties, AreReadOnlyAndNotStored)
{
    // Order matters: the loop compares by index, so a new or moved property needs the same change
    // here.
    const char* expected[] = {"PixelLen",  "PixelWidth",     "PixelMask", "RMask",  "GMask",   "BMask",
                              "DPitch",    "DstWidth",       "DstHeight", "DstTop", "DstLeft", "SrfWidth",
                              "SrfHeight", "PaletteIndexed", "ColorCnt",  "Locked", "Status"};
    const auto& own = TScanpane::StaticClassInfo().Properties;
    // Guards the indexing of expected below, which would run past its end if the class had more
    // properties.
    ASSERT_EQ(own.size(), std::size(expected));
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(own[i].Name, expected[i]);
        EXPECT_TRUE(own[i].ReadOnly()) << own[i].Name;
        EXPECT_FALSE(own[i].Stored) << own[i].Name;
        const bool boolean = own[i].Name == "PaletteIndexed" || own[i].Name == "Locked";
        EXPECT_EQ(own[i].Type, boolean ? "Boolean" : "Integer") << own[i].Name;
    }
}

}  // namespace
