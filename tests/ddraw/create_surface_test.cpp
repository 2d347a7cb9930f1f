/*
 * Drives a DirectDraw object over a recording display and checks what surface creation accepts,
 * refuses and leaves behind. The fixture makes the object and clears the record, so a test reads
 * its own first call at index 0. A refused or failed create must return the expected code, null
 * the caller's pointer and leave no live surface. Failures inside the driver are scripted by name
 * before the call that should meet them.
 */
#include <gtest/gtest.h>

#include "surface_fixture.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddrawtest::Attached;
using ddrawtest::PrimaryRequest;

// A non-null start value: had the pointer begun as null, the later check for null would pass even
// if CreateSurface never wrote to it. It is only compared, never dereferenced.
IDirectDrawSurface* const kNotWritten = reinterpret_cast<IDirectDrawSurface*>(std::uintptr_t{0x5a5a5a5a});

class CreateSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DirectDrawCreate(nullptr, &at.dd, nullptr), DD_OK);
        ASSERT_NE(at.dd, nullptr);
        // DirectDrawCreate is itself recorded; without this the first entry would be that call and
        // each Calls()[0] below would read the wrong one.
        at.display.ClearCalls();
    }

    Attached at;
};

TEST_F(CreateSurfaceTest, NormalCooperationIsAcceptedAndRecorded)
{
    EXPECT_EQ(at.dd->SetCooperativeLevel(HWND{0x4711}, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(at.display.CallNames(), (std::vector<std::string>{"DirectDraw.SetCooperativeLevel"}));
    EXPECT_EQ(at.display.Calls()[0].args, (std::vector<std::uintptr_t>{0x4711, 8}));
    EXPECT_EQ(at.display.Calls()[0].self, reinterpret_cast<std::uintptr_t>(at.dd));

    EXPECT_EQ(at.dd->SetCooperativeLevel(HWND{0x4711}, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(at.dd->SetCooperativeLevel(HWND{0x4711}, 0x11), DDERR_UNSUPPORTED);  // exclusive full screen
}

TEST_F(CreateSurfaceTest, ThePrimaryIsMadeFromItsCapsAloneAndTheRequestIsRecorded)
{
    DDSURFACEDESC request = PrimaryRequest();
    // The flags do not mark the caps field as valid, yet the create below must still honour it.
    ASSERT_EQ(request.dwFlags, 0u);
    ASSERT_EQ(at.dd->CreateSurface(&request, &at.surface, nullptr), DD_OK);
    EXPECT_NE(at.surface, nullptr);
    EXPECT_EQ(at.display.LiveObjects("Surface"), 1);

    ASSERT_EQ(at.display.CallNames(), (std::vector<std::string>{"DirectDraw.CreateSurface"}));
    const ddraw::Call& call = at.display.Calls()[0];
    EXPECT_EQ(call.args, (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(&request),
                                                      reinterpret_cast<std::uintptr_t>(&at.surface), 0}));
    EXPECT_EQ(call.desc.dwSize, sizeof(DDSURFACEDESC));
    EXPECT_EQ(call.desc.dwFlags, 0u);
    EXPECT_EQ(call.desc.ddsCaps.dwCaps, DDSCAPS_PRIMARYSURFACE);
}

// Each row departs from an acceptable primary request in one respect only, so the expected code
// can be put down to that departure. Keep new rows to a single fault.
struct BadRequest {
    const char* name;
    bool null_desc;
    DWORD size;
    DWORD caps;
    bool outer;
    HRESULT expected;
    friend void PrintTo(const BadRequest& c, std::ostream* os) { *os << c.name; }
};

class CreateSurfaceRefusalTest : public CreateSurfaceTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(CreateSurfaceRefusalTest, RefusesAndMakesNoSurface)
{
    const BadRequest& bad = GetParam();
    DDSURFACEDESC request = PrimaryRequest();
    request.dwSize = bad.size;
    request.ddsCaps.dwCaps = bad.caps;
    int somebody = 0;
    // Only the address matters: there is no COM object behind it, so the refusal has to come
    // before any call through the pointer.
    IUnknown* outer = bad.outer ? reinterpret_cast<IUnknown*>(&somebody) : nullptr;

    IDirectDrawSurface* surface = kNotWritten;
    EXPECT_EQ(at.dd->CreateSurface(bad.null_desc ? nullptr : &request, &surface, outer), bad.expected);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(at.display.LiveObjects("Surface"), 0);
}

constexpr DWORD kSize = sizeof(DDSURFACEDESC);
constexpr DWORD kPrimary = DDSCAPS_PRIMARYSURFACE;

// The size row has to differ from kSize on every build: where kSize is 108 it uses 120, elsewhere
// 108. Row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, CreateSurfaceRefusalTest,
    ::testing::Values(BadRequest{"NullDescription", true, kSize, kPrimary, false, DDERR_INVALIDPARAMS},
                      BadRequest{"SizeZero", false, 0, kPrimary, false, DDERR_INVALIDPARAMS},
                      BadRequest{"SizeOneShort", false, kSize - 1, kPrimary, false, DDERR_INVALIDPARAMS},
                      BadRequest{"SizeOneOver", false, kSize + 1, kPrimary, false, DDERR_INVALIDPARAMS},
                      // 108 is the record's size only where pointers are 32-bit.
                      BadRequest{"SizeOfAnotherBuild", false, kSize == 108 ? 120u : 108u, kPrimary, false,
                                 DDERR_INVALIDPARAMS},
                      BadRequest{"OuterObject", false, kSize, kPrimary, true, DDERR_INVALIDPARAMS},
                      BadRequest{"NoCaps", false, kSize, 0, false, DDERR_UNSUPPORTED},
                      BadRequest{"OffscreenPlain", false, kSize, 0x40, false, DDERR_UNSUPPORTED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreateSurfaceTest, ANullResultPointerIsRefused)
{
    DDSURFACEDESC request = PrimaryRequest();
    EXPECT_EQ(at.dd->CreateSurface(&request, nullptr, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(at.display.LiveObjects("Surface"), 0);
}

TEST_F(CreateSurfaceTest, AFailureToMakeTheMemoryIsReturnedAndALaterRequestMaySucceed)
{
    // The failure is scripted once, which is why the second create below succeeds with the same
    // request and no further setup.
    at.display.Script("OpenPrimary", DDERR_OUTOFMEMORY);
    DDSURFACEDESC request = PrimaryRequest();
    IDirectDrawSurface* surface = kNotWritten;
    EXPECT_EQ(at.dd->CreateSurface(&request, &surface, nullptr), DDERR_OUTOFMEMORY);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(at.display.LiveObjects("Surface"), 0);

    ASSERT_EQ(at.dd->CreateSurface(&request, &at.surface, nullptr), DD_OK);
    EXPECT_NE(at.surface, nullptr);
}

TEST_F(CreateSurfaceTest, AScriptedFailureIsReturnedWithoutASurface)
{
    // Here the failure is scripted for the call itself rather than for the opening of its memory;
    // the caller must see the same result: the code, a null pointer and no surface.
    at.display.Script("CreateSurface", DDERR_GENERIC);
    DDSURFACEDESC request = PrimaryRequest();
    IDirectDrawSurface* surface = kNotWritten;
    EXPECT_EQ(at.dd->CreateSurface(&request, &surface, nullptr), DDERR_GENERIC);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(at.display.LiveObjects("Surface"), 0);
}

}  // namespace
