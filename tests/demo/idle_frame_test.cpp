#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "scanpane/vcl/exception.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

// An independent rendering of one frame into a copy of the screen: the control's
// rectangle cleared, then each dot's bytes FF FF 00 00 from dot 31 down to 0, with
// every byte kept inside the control's rows.
std::vector<BYTE> ReferenceFrame(std::vector<BYTE> screen, int pitch, int bytes, int left, int top, int w, int h,
                                 int phase)
{
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < h; ++y)
        std::memset(&screen[static_cast<std::size_t>((top + y) * pitch + left * bytes)], 0,
                    static_cast<std::size_t>(w * bytes));
    for (int k = 31; k >= 0; --k) {
        const double ax = std::cos(phase * pi / 128) * 0.9;
        const double ay = std::cos(phase * pi / 64) * 0.9;
        const double u = (32 * k + phase) * pi / 512;
        const long x = std::lrint((std::cos(u) * ax + 1) * (w / 2));
        const long y = std::lrint((1 - std::sin(u) * ay) * (h / 2));
        const BYTE value[4] = {0xFF, 0xFF, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const long column = x * bytes + i;
            if (y < 0 || y >= h || column < 0 || column >= long{w} * bytes) continue;
            screen[static_cast<std::size_t>((top + y) * pitch + left * bytes + column)] = value[i];
        }
    }
    return screen;
}

std::vector<BYTE> Screen(ddraw::VirtualDisplay& d) { return {d.Screen().begin(), d.Screen().end()}; }

void Fill(ddraw::VirtualDisplay& d, BYTE value)
{
    for (BYTE& b : d.Screen()) b = value;
}

// The first position where two screens differ, for a readable failure.
std::string FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b, int pitch)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "row " + std::to_string(i / static_cast<std::size_t>(pitch)) + " byte " +
                   std::to_string(i % static_cast<std::size_t>(pitch)) + ": " + std::to_string(a[i]) + " vs " +
                   std::to_string(b[i]);
    return "";
}

TEST(DotOffsets, WorkedExamples)
{
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const Integer pitch = 2048;
    const auto at0 = ComputeDots(0, 366, 270, pitch, 2);
    EXPECT_EQ(at0[0].X, 348);
    EXPECT_EQ(at0[0].Y, 135);
    EXPECT_EQ(at0[0].Offset, 135 * pitch + 696);
    EXPECT_EQ(at0[16].X, 18);
    EXPECT_EQ(at0[16].Offset, 135 * pitch + 36);

    // Phase 64: no horizontal radius, so a vertical line of dots, and the vertical
    // radius negative, so dots with sin(u) > 0 lie below the centre.
    const auto at64 = ComputeDots(64, 366, 270, pitch, 2);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(at64[static_cast<std::size_t>(k)].X, 183) << k;
        const double s = std::sin((32.0 * k + 64) * 3.14159265358979323846 / 512);
        const int below = at64[static_cast<std::size_t>(k)].Y - 135;
        if (s > 0.01) {
            EXPECT_GT(below, 0) << k;
        }
        if (s < -0.01) {
            EXPECT_LT(below, 0) << k;
        }
    }
}

TEST(DotOffsets, RoundHalvesToEvenAndWrapInThirtyTwoBits)
{
    // Exact halves, where rounding half to even and half away from zero part ways:
    // width 30 puts dot 0 at 1.9 * 15 = 28.5, the worked dot 24 at 366 x 270 has
    // Y = 1.9 * 135 = 256.5; both go down to the even neighbour.
    ASSERT_EQ((std::cos(0.0) * 0.9 + 1) * 15, 28.5);
    EXPECT_EQ(ComputeDots(0, 30, 30, 100, 1)[0].X, 28);
    EXPECT_EQ(ComputeDots(0, 366, 270, 2048, 2)[24].Y, 256);
    EXPECT_EQ(ComputeDots(0, 366, 270, 2048, 2)[24].X, 183);
    // A half whose even neighbour is the upper one: round(9.5) = 10.
    EXPECT_EQ(ComputeDots(0, 10, 10, 100, 1)[0].X, 10);
    // Offsets wrap like 32-bit integers instead of overflowing.
    const auto dots = ComputeDots(0, 366, 270, 0x7FFFFFFF, 1);
    EXPECT_EQ(dots[0].Offset, static_cast<Integer>(static_cast<std::uint32_t>(135u * 0x7FFFFFFFu + 348u)));
}

struct FrameCase {
    const char* name;
    ddraw::PixelFormat format;
    int width;  // the form's client size, which the control fills
    int height;
    int phase;
};

class IdleFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(IdleFrame, MatchesTheReferenceByteForByte)
{
    const FrameCase& c = GetParam();
    DemoFixture f(c.format, 800, 600);
    Form1->SetClientSize(c.width, c.height);
    Form1->Phase = c.phase;
    Fill(f.display, 0xAB);  // what the screen showed before: must survive outside the control
    const auto before = Screen(f.display);

    EXPECT_FALSE(f.Frame());

    const int bytes = static_cast<int>(f.display.Mode().bytes_per_pixel());
    const auto origin = Form1->Scanpane1->ClientToScreen(POINT{0, 0});
    const auto expected =
        ReferenceFrame(before, f.display.Pitch(), bytes, origin.x, origin.y, c.width, c.height, c.phase);
    const auto actual = Screen(f.display);
    EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected, f.display.Pitch());
    EXPECT_EQ(Form1->Phase, (c.phase + 1) % 1024);
}

INSTANTIATE_TEST_SUITE_P(Table, IdleFrame,
                         ::testing::Values(FrameCase{"Indexed8", ddraw::kIndexed8, 366, 270, 0},
                                           FrameCase{"Rgb16", ddraw::kRgb16, 366, 270, 17},
                                           FrameCase{"Rgb24", ddraw::kRgb24, 366, 270, 300},
                                           FrameCase{"Rgb32", ddraw::kRgb32, 366, 270, 64},
                                           FrameCase{"Rgb15Odd", ddraw::kRgb15, 123, 77, 511},
                                           // Small controls: dots overlap (the lower-numbered wins), land on the row
                                           // below an even height of 10 or less, or pass the right edge; all clipped.
                                           FrameCase{"Tiny4x4", ddraw::kRgb32, 4, 4, 0},
                                           FrameCase{"Tiny2x10", ddraw::kRgb16, 2, 10, 100},
                                           FrameCase{"Narrow3x6", ddraw::kIndexed8, 3, 6, 900},
                                           FrameCase{"OnePixel", ddraw::kRgb24, 1, 1, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Dots are stored from 31 down to 0, so where two four-byte stores overlap the
// lower-numbered dot's bytes are the ones left: at 40 x 40, phase 1, one byte per
// pixel, dot 8 lands at column 20 and dot 7 at column 23 of row 2.
TEST(IdleFrame, OverlappingDotsLeaveTheLowerNumberedDotsBytes)
{
    DemoFixture f(ddraw::kIndexed8, 800, 600);
    Form1->SetClientSize(40, 40);
    Form1->Phase = 1;
    const auto dots = ComputeDots(1, 40, 40, f.display.Pitch(), 1);
    ASSERT_EQ(dots[8].Y, 2);
    ASSERT_EQ(dots[7].Y, 2);
    ASSERT_EQ(dots[8].X, 20);
    ASSERT_EQ(dots[7].X, 23);
    Fill(f.display, 0xAB);

    EXPECT_FALSE(f.Frame());

    const auto origin = Form1->Scanpane1->ClientToScreen(POINT{0, 0});
    const auto screen = Screen(f.display);
    std::vector<BYTE> row;
    for (int x = 19; x <= 27; ++x)
        row.push_back(screen[static_cast<std::size_t>((origin.y + 2) * f.display.Pitch() + origin.x + x)]);
    // Dot 8's FF FF 00 00 at 20, then dot 7's at 23 over dot 8's last zero.
    EXPECT_EQ(row, (std::vector<BYTE>{0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
}

TEST(IdleFrame, PhaseWrapsFrom1023ToZero)
{
    DemoFixture f;
    Form1->Phase = 1023;
    f.Frame();
    EXPECT_EQ(Form1->Phase, 0);
}

TEST(IdleFrame, SleepsTheRestOfTwentyMilliseconds)
{
    struct Case {
        DWORD start;
        DWORD end;
        std::vector<DWORD> sleeps;
    };
    const Case cases[] = {
        {1000, 1005, {15}}, {1000, 1025, {}},       {1000, 1020, {}},
        {1000, 1000, {20}}, {0xFFFFFFFEu, 3, {15}},  // the tick count wrapped during the frame
    };
    for (const Case& c : cases) {
        DemoFixture f;
        f.clock.readings = {c.start, c.end};
        EXPECT_FALSE(f.Frame());
        EXPECT_EQ(f.clock.sleeps, c.sleeps) << c.start << " to " << c.end;
    }
}

class IdleLockFailure : public ::testing::TestWithParam<HRESULT> {};

TEST_P(IdleLockFailure, LeavesTheFrameAtOnceAndTheNextOneRetriesThePhase)
{
    DemoFixture f;
    Form1->Phase = 40;
    Fill(f.display, 0x5A);
    const auto before = Screen(f.display);
    f.display.ClearCalls();
    f.display.Script("Lock", GetParam());

    bool done = true;
    EXPECT_THROW(Form1->Idle(f.app.get(), done), EExternalException);
    EXPECT_TRUE(done);
    EXPECT_EQ(Form1->Phase, 40);
    EXPECT_TRUE(f.clock.sleeps.empty());
    EXPECT_TRUE(f.display.CallsTo("Unlock").empty());
    EXPECT_TRUE(Screen(f.display) == before);

    // The next frame draws phase 40.
    EXPECT_FALSE(f.Frame());
    EXPECT_EQ(Form1->Phase, 41);
    const auto origin = Form1->Scanpane1->ClientToScreen(POINT{0, 0});
    EXPECT_TRUE(Screen(f.display) == ReferenceFrame(before, f.display.Pitch(), 2, origin.x, origin.y, 366, 270, 40));
}

INSTANTIATE_TEST_SUITE_P(Table, IdleLockFailure,
                         ::testing::Values(DDERR_OUTOFMEMORY, DDERR_INVALIDPARAMS, DDERR_INVALIDOBJECT,
                                           DDERR_SURFACEBUSY, DDERR_SURFACELOST, DDERR_WASSTILLDRAWING));

TEST(IdleLoop, ALockFailureIsReportedAndTheLoopWaitsForTheNextMessage)
{
    DemoFixture f;
    Application->SetTitle("ScanpaneDemo");
    f.display.Script("Lock", DDERR_SURFACEBUSY);
    int frames_after_error = 0;
    // The loop waits after the failed frame; the wait hook then lets two frames run and
    // closes the form.
    f.window_system->SetWaitHook([&] { f.window_system->Post([&] { frames_after_error = Form1->Phase; }); });
    ::testing::internal::CaptureStderr();
    Application->HandleMessage();  // idle: the lock fails, the error is shown, Done stays set
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ScanpaneDemo: ddErr_SurfaceBusy while locking the surface.\n");
    ASSERT_EQ(f.window_system->ErrorBoxes().size(), 1u);
    EXPECT_EQ(f.window_system->ErrorBoxes()[0].Title, "ScanpaneDemo");
    EXPECT_EQ(f.window_system->ErrorBoxes()[0].Message, "ddErr_SurfaceBusy while locking the surface.");
    EXPECT_EQ(f.window_system->WaitCount(), 1);
    EXPECT_EQ(Form1->Phase, 0);

    Application->HandleMessage();  // the posted message, then a frame that draws
    EXPECT_EQ(frames_after_error, 0);
    EXPECT_EQ(Form1->Phase, 1);
}

TEST(IdleFrame, NothingToDrawLeavesDoneSetWithoutLocking)
{
    {
        DemoFixture f;
        f.window_system->SimulateResize(Form1->Handle(), 0, 0);
        f.display.ClearCalls();
        EXPECT_TRUE(f.Frame());
        EXPECT_TRUE(f.display.CallsTo("Lock").empty());
        EXPECT_TRUE(f.clock.sleeps.empty());
        EXPECT_EQ(Form1->Phase, 0);
    }
    {
        // An unattached control gives no address.
        DemoFixture f;
        f.display.ScriptNullObject();
        TScanpane* pane = new TScanpane(Form1);
        TScanpane* attached = Form1->Scanpane1;
        pane->SetParent(Form1);
        pane->SetBounds(0, 0, 366, 270);
        Form1->Scanpane1 = pane;
        EXPECT_TRUE(f.Frame());
        EXPECT_EQ(Form1->Phase, 0);
        EXPECT_TRUE(f.clock.sleeps.empty());
        Form1->Scanpane1 = attached;
    }
}

}  // namespace
