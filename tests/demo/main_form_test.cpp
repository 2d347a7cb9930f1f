/*
 * Checks the life of the demo's form: its stored layout, its starting state, a resize, an orderly
 * close and a start that fails. The first four tests use DemoFixture, whose constructor has
 * already created Form1 over a virtual display. The last sets up the display alone, so that
 * creating the form fails inside RunProgram.
 */
#include <gtest/gtest.h>

#include <string>

#include "demo_fixture.h"
#include "scanpane/vcl/exception.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

namespace {

TEST(MainForm, IsCreatedFromItsStoredLayout)
{
    DemoFixture f;
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Form1->Left(), 247);
    EXPECT_EQ(Form1->Top(), 119);
    EXPECT_EQ(Form1->Width(), 374);
    EXPECT_EQ(Form1->Height(), 297);
    // The outer size exceeds the client area by the frame: 374 - 366 = 8 across and 297 - 270 = 27
    // down.
    EXPECT_EQ(Form1->ClientWidth(), 366);
    EXPECT_EQ(Form1->ClientHeight(), 270);
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->Font().Name, "MS Sans Serif");
    EXPECT_EQ(Form1->Font().Height, -11);

    ASSERT_NE(Form1->Scanpane1, nullptr);
    EXPECT_EQ(Form1->Scanpane1->Name(), "Scanpane1");
    EXPECT_EQ(Form1->Scanpane1->Owner(), Form1);
    EXPECT_EQ(Form1->Scanpane1->Parent(), Form1);
    EXPECT_EQ(Form1->Scanpane1->Align(), alClient);
    EXPECT_EQ(Form1->Scanpane1->Width(), 366);
    EXPECT_EQ(Form1->Scanpane1->Height(), 270);
    // Attached to the display while the layout was read.
    EXPECT_EQ(Form1->Scanpane1->PixelLen(), 2);
    EXPECT_EQ(f.display.LiveObjects(), 2);
}

TEST(MainForm, StartsAtPhaseZeroWithItsIdleHandlerInstalled)
{
    DemoFixture f;
    EXPECT_EQ(Form1->Phase, 0);
    EXPECT_TRUE(Application->OnIdle == TIdleEvent::Of<&TForm1::Idle>(Form1));
}

TEST(MainForm, ControlFollowsTheClientAreaWhenResized)
{
    DemoFixture f;
    f.window_system->SimulateResize(Form1->Handle(), 500, 321);
    EXPECT_EQ(Form1->Scanpane1->Width(), 500);
    EXPECT_EQ(Form1->Scanpane1->Height(), 321);
    EXPECT_EQ(Form1->Width(), 500 + vcl::kFrameWidth);
}

TEST(MainForm, ClosingEndsTheProgramAndReleasesTheDisplay)
{
    DemoFixture f;
    // Queued before Run, which would otherwise idle on, drawing frames, with nothing to close the
    // form.
    f.window_system->Post([] { Form1->Close(); });
    Application->Run();
    // Destroyed here, ahead of the fixture's destructor, so the checks below see the state after
    // teardown; the destructor's own reset then finds a null pointer.
    f.app.reset();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(f.display.LiveObjects(), 0);
}

TEST(Program, DisplayFailureEndsItWithExitCodeOneAndTheMessage)
{
    ddraw::VirtualDisplay display;
    ddraw::ActiveDriverScope driver(display);
    display.Script("DirectDrawCreate", DDERR_NODIRECTDRAWHW);
    bool ran = false;
    ::testing::internal::CaptureStderr();
    const int code = vcl::RunProgram([&] {
        Application->SetTitle("ScanpaneDemo");
        Application->Initialize();
        Application->CreateForm(Form1);
        // Reached only if CreateForm returns, so a false value shows that the failure came before
        // the message loop.
        ran = true;
        Application->Run();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(err, "ScanpaneDemo: Cannot initialize IDirectDraw.\n");
    EXPECT_EQ(display.LiveObjects(), 0);
}

}  // namespace
