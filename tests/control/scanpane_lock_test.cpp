#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scanpane_fixture.h"
#include "scanpane/vcl/exception.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

using Names = std::vector<std::string>;

std::string LockMessage(TScanpane& pane)
{
    try {
        pane.Lock();
    } catch (const EExternalException& e) {
        return e.what();
    }
    return "(no exception)";
}

// The result code the failing lock's exception carries, for a program to branch on.
HRESULT LockResultCode(TScanpane& pane)
{
    try {
        pane.Lock();
    } catch (const EExternalException& e) {
        return e.ResultCode();
    }
    return DD_OK;
}

int Count(const Names& names, const std::string& name)
{
    int n = 0;
    for (const auto& s : names) n += s == name;
    return n;
}

TEST(ScanpaneLock, LocksTheScreenRectangleBeneathTheControl)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    f.display.ClearCalls();

    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    const auto locks = f.display.CallsTo("Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].has_rect);
    EXPECT_EQ(locks[0].rect, (RECT{100, 50, 466, 320}));
    EXPECT_EQ(locks[0].args[2], 0u);  // flags: no waiting
    EXPECT_EQ(locks[0].args[3], 0u);  // no event

    EXPECT_EQ(pane->DstLeft(), 100);
    EXPECT_EQ(pane->DstTop(), 50);
    EXPECT_EQ(pane->DstWidth(), 366);
    EXPECT_EQ(pane->DstHeight(), 270);
    EXPECT_EQ(pane->DPitch(), f.display.Pitch());
    EXPECT_EQ(pane->SrfWidth(), 1280);
    EXPECT_EQ(pane->SrfHeight(), 1024);
    EXPECT_TRUE(pane->Locked());

    // Pixel (x, y) of the control is at address + y * DPitch + x * PixelLen, and shows at Unlock.
    auto put = [&](int x, int y, BYTE lo, BYTE hi) {
        BYTE* p = address + y * pane->DPitch() + x * pane->PixelLen();
        p[0] = lo;
        p[1] = hi;
    };
    put(0, 0, 0x1F, 0x00);
    put(365, 269, 0x00, 0xF8);
    EXPECT_EQ(f.display.Pixel(100, 50), 0u);
    pane->Unlock(address);
    EXPECT_EQ(f.display.Pixel(100, 50), 0x001Fu);
    EXPECT_EQ(f.display.Pixel(465, 319), 0xF800u);
    EXPECT_EQ(f.display.Pixel(99, 50), 0u);
    EXPECT_EQ(f.display.Pixel(466, 319), 0u);

    // Unlock gives nothing back in the control's state.
    EXPECT_TRUE(pane->Locked());
    EXPECT_EQ(pane->DstLeft(), 100);
}

TEST(ScanpaneLock, ReadsWhatTheScreenShowsBeforeWriting)
{
    ScanpaneFixture f(ddraw::kRgb32);
    f.display.SetPixel(100, 50, 0x00123456);
    f.display.SetPixel(101, 51, 0x00ABCDEF);
    TScanpane* pane = f.Create();
    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address[0] | address[1] << 8 | address[2] << 16, 0x123456);
    const BYTE* p = address + pane->DPitch() + 4;
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, 0xABCDEF);
    pane->Unlock(address);
}

TEST(ScanpaneLock, PackedTwentyFourBitPixels)
{
    ScanpaneFixture f(ddraw::kRgb24, 1000, 700);
    TScanpane* pane = f.Create();
    ASSERT_EQ(pane->PixelLen(), 3);
    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    BYTE* p = address + 7 * pane->DPitch() + 5 * 3;
    p[0] = 0x33;
    p[1] = 0x22;
    p[2] = 0x11;
    pane->Unlock(address);
    EXPECT_EQ(f.display.Pixel(105, 57), 0x112233u);
    EXPECT_EQ(f.display.Pixel(104, 57), 0u);
    EXPECT_EQ(f.display.Pixel(106, 57), 0u);
}

struct ResultCase {
    const char* name;
    HRESULT result;
    const char* message;
};

class ScanpaneLockFailure : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ScanpaneLockFailure, RaisesTheMessageAndChangesNothing)
{
    const ResultCase& c = GetParam();
    ScanpaneFixture f;
    TScanpane* pane = f.Create();

    // Once from the initial state, once after a successful lock moved the values.
    for (int round = 0; round < 2; ++round) {
        const Integer before[] = {pane->DstLeft(), pane->DstTop(),   pane->DstWidth(), pane->DstHeight(),
                                  pane->DPitch(),  pane->SrfWidth(), pane->SrfHeight()};
        const bool locked = pane->Locked();
        f.display.ClearCalls();
        f.display.Script("Lock", c.result);
        EXPECT_EQ(LockMessage(*pane), c.message);
        // Reported at once: one attempt, no retry, nothing to unlock.
        EXPECT_EQ(f.display.CallNames(), (Names{"Surface.Lock"}));
        f.display.Script("Lock", c.result);
        EXPECT_EQ(LockResultCode(*pane), c.result);
        const Integer after[] = {pane->DstLeft(), pane->DstTop(),   pane->DstWidth(), pane->DstHeight(),
                                 pane->DPitch(),  pane->SrfWidth(), pane->SrfHeight()};
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
        EXPECT_EQ(pane->Locked(), locked);

        f.form->SetBounds(10, 20, 300, 200);  // the next success records a new rectangle
        pane->Unlock(pane->Lock());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanpaneLockFailure,
    ::testing::Values(ResultCase{"OutOfMemory", DDERR_OUTOFMEMORY, "ddErr_OutOfMemory while locking the surface"},
                      ResultCase{"InvalidParams", DDERR_INVALIDPARAMS, "ddErr_InvalidParams while locking the surface"},
                      ResultCase{"InvalidObject", DDERR_INVALIDOBJECT, "ddErr_InvalidObject while locking the surface"},
                      ResultCase{"SurfaceBusy", DDERR_SURFACEBUSY, "ddErr_SurfaceBusy while locking the surface"},
                      ResultCase{"SurfaceLost", DDERR_SURFACELOST, "ddErr_SurfaceLost while locking the surface"},
                      ResultCase{"WasStillDrawing", DDERR_WASSTILLDRAWING,
                                 "ddErr_WasStillDrawning while locking the surface"},
                      ResultCase{"Other", DDERR_GENERIC, "DirectDraw result 0x80004005 while locking the surface"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanpaneLock, RectangleReachingPastTheScreenIsRefusedUnclipped)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    f.form->SetBounds(1100, 900, 374, 297);
    EXPECT_EQ(LockMessage(*pane), "ddErr_InvalidParams while locking the surface");
    const auto locks = f.display.CallsTo("Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].rect, (RECT{1100, 900, 1466, 1170}));
    EXPECT_FALSE(pane->Locked());
    EXPECT_EQ(pane->DstLeft(), -1);
}

TEST(ScanpaneLock, SecondLockWithoutUnlockReachesTheSurface)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    BYTE* address = pane->Lock();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(LockMessage(*pane), "ddErr_SurfaceBusy while locking the surface");
    EXPECT_EQ(f.display.CallsTo("Lock").size(), 2u);
    pane->Unlock(address);
    pane->Unlock(pane->Lock());
}

TEST(ScanpaneLock, ALockWithoutMemoryIsGivenBackBeforeItRaises)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    f.display.ClearCalls();
    f.display.ScriptLockWithoutMemory();
    EXPECT_EQ(LockMessage(*pane), "No surface memory while locking the surface");
    EXPECT_EQ(f.display.CallNames(), (Names{"Surface.Lock", "Surface.Unlock"}));
    // The display library reported no failure: there is no code to carry.
    f.display.ScriptLockWithoutMemory();
    EXPECT_EQ(LockResultCode(*pane), DD_OK);
    EXPECT_FALSE(pane->Locked());
    EXPECT_EQ(pane->DstLeft(), -1);

    BYTE* address = pane->Lock();  // not busy: nothing was left held
    ASSERT_NE(address, nullptr);
    pane->Unlock(address);
}

// Two controls of one program, each with its own DirectDraw object, on one screen.
TEST(ScanpaneLock, TwoControlsCannotHoldOverlappingRectangles)
{
    ScanpaneFixture f(ddraw::kRgb32);
    TScanpane* first = f.Create();
    TScanpane* second = f.Create();
    second->SetBounds(200, 100, 366, 270);  // over the first's lower right part

    BYTE* held = first->Lock();
    ASSERT_NE(held, nullptr);
    BYTE* inside = held + 269 * first->DPitch() + 365 * 4;  // the first's last pixel, under the second
    std::memset(inside, 0x5A, 4);
    EXPECT_EQ(LockMessage(*second), "ddErr_SurfaceBusy while locking the surface");
    first->Unlock(held);
    EXPECT_EQ(f.display.Pixel(465, 319), 0x5A5A5A5Au);

    BYTE* later = second->Lock();
    ASSERT_NE(later, nullptr);
    second->Unlock(later);
    EXPECT_EQ(f.display.Pixel(465, 319), 0x5A5A5A5Au) << "the second's unlock keeps the first's pixels";
}

TEST(ScanpaneLock, ScreenChangeLosesTheSurfaceForGood)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    pane->Unlock(pane->Lock());
    f.display.ChangeMode(1024, 768, ddraw::kRgb32);
    EXPECT_EQ(LockMessage(*pane), "ddErr_SurfaceLost while locking the surface");
    EXPECT_EQ(LockMessage(*pane), "ddErr_SurfaceLost while locking the surface");
    EXPECT_EQ(pane->DPitch(), 1280 * 2);  // the old surface's values stay
}

TEST(ScanpaneLock, DestroyUnlocksOnceMoreAfterAnyLock)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    BYTE* address = pane->Lock();
    pane->Unlock(address);
    f.display.ClearCalls();

    delete pane;
    const Names names = f.display.CallNames();
    ASSERT_GE(names.size(), 1u);
    EXPECT_EQ(names.front(), "Surface.Unlock");
    EXPECT_EQ(Count(names, "Surface.Unlock"), 1);
    EXPECT_EQ(f.display.Calls().front().args[0], reinterpret_cast<std::uintptr_t>(address));
    EXPECT_EQ(names, (Names{"Surface.Unlock", "Surface.Release", "DirectDraw.Release"}));
    EXPECT_EQ(f.display.LiveObjects(), 0);
}

// The destructor gives back the address of the last successful lock: one still held, or
// one long since unlocked with a failed lock after it, whose failure left nothing to give.
TEST(ScanpaneLock, DestroyGivesBackTheLastSuccessfulLock)
{
    struct Case {
        const char* what;
        bool unlock_first;      // the caller unlocked the successful lock itself
        HRESULT later_failure;  // a failed lock after it (DD_OK: none)
    };
    const Case cases[] = {
        {"still held", false, DD_OK},
        {"still held, a second lock refused as busy", false, DDERR_SURFACEBUSY},
        {"unlocked, then a lock that failed", true, DDERR_SURFACELOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanpaneFixture f;
        TScanpane* pane = f.Create();
        BYTE* address = pane->Lock();
        ASSERT_NE(address, nullptr);
        std::memset(address, 0x3C, 2);  // the control's top-left pixel
        if (c.unlock_first) pane->Unlock(address);
        if (c.later_failure != DD_OK) {
            // Busy comes from the held lock itself; anything else is scripted.
            if (c.later_failure != DDERR_SURFACEBUSY) f.display.Script("Lock", c.later_failure);
            EXPECT_NE(LockMessage(*pane), "(no exception)");
        }
        f.display.ClearCalls();

        delete pane;
        const auto unlocks = f.display.CallsTo("Unlock");
        ASSERT_EQ(unlocks.size(), 1u);
        EXPECT_EQ(unlocks[0].args[0], reinterpret_cast<std::uintptr_t>(address));
        EXPECT_EQ(f.display.LiveObjects(), 0);
        // What was written under a lock still held shows once the destructor gives it back.
        EXPECT_EQ(f.display.Pixel(100, 50), 0x3C3Cu);
        // And nothing is left held: another control locks the same rectangle.
        TScanpane* next = f.Create();
        BYTE* again = next->Lock();
        EXPECT_NE(again, nullptr);
        next->Unlock(again);
    }
}

TEST(ScanpaneLock, DestroyWithoutAnyLockMakesNoUnlock)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    f.display.ClearCalls();
    delete pane;
    EXPECT_EQ(f.display.CallNames(), (Names{"Surface.Release", "DirectDraw.Release"}));
}

TEST(ScanpaneLock, UnlockOfNullMakesNoCall)
{
    ScanpaneFixture f;
    TScanpane* pane = f.Create();
    f.display.ClearCalls();
    pane->Unlock(nullptr);
    EXPECT_TRUE(f.display.Calls().empty());
}

}  // namespace
