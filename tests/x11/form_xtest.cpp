// Real forms and the application's message loop on the X11 window system: the main
// form on screen, a user resize, closing, quit signals, error boxes from the loop and
// a lost connection. The loop runs on the test's thread; the user on another.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/exception.h"
#include "scanpane/vcl/form.h"
#include "scanpane/vcl/paint_box.h"
#include "x11/window_system.h"
#include "x11/connection.h"

using namespace kernel;
using namespace vcl;

namespace {

using testsupport::PollUntil;
using testsupport::XWindowProbe;

// The user, on a thread and connection of its own: waits until the window shows,
// then acts on it.
class User {
public:
    User(Window window, std::function<void(XWindowProbe&, Window)> act)
        : thread_([this, window, act = std::move(act)] {
              XWindowProbe probe;
              saw_window_ = PollUntil([&] { return probe.Viewable(window); });
              if (!saw_window_) return;
              geometry_ = *probe.GetGeometry(window);
              act(probe, window);
              probe.Sync();
          })
    {}
    ~User() { Join(); }
    void Join()
    {
        if (thread_.joinable()) thread_.join();
    }
    bool saw_window() const { return saw_window_; }
    const XWindowProbe::Geometry& geometry() const { return geometry_; }

private:
    std::atomic<bool> saw_window_{false};
    XWindowProbe::Geometry geometry_;
    std::thread thread_;
};

// Throws from the idle event the first time only.
struct FailingIdle {
    int calls = 0;
    void Idle(TObject*, bool& done)
    {
        if (calls++ == 0) throw EExternalException("Cannot lock the test surface");
        done = true;
    }
};

class X11FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_name_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_name_.empty());
        // Whatever the test runner left ignored, these tests send quit signals.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        auto ws = vcl::OpenX11WindowSystem();
        ASSERT_NE(ws, nullptr);
        app_ = std::make_unique<TApplication>(std::move(ws));
        scope_ = std::make_unique<vcl::ApplicationScope>(app_.get());
        app_->CreateForm(form_);
        ASSERT_NE(form_, nullptr);
        // The stored layout of the demonstration's form.
        form_->SetBounds(247, 119, 374, 297);
        form_->SetCaption("Form1");
        pane_ = new TPaintBox(form_);
        pane_->SetParent(form_);
        pane_->SetAlign(alClient);
    }

    void TearDown() override
    {
        scope_.reset();
        app_.reset();
    }

    Window FormWindow() const { return static_cast<Window>(form_->Handle()); }

    std::string display_name_;
    std::unique_ptr<TApplication> app_;
    std::unique_ptr<vcl::ApplicationScope> scope_;
    TForm* form_ = nullptr;
    TPaintBox* pane_ = nullptr;
};

TEST_F(X11FormTest, MainFormShowsAtItsPlaceFollowsAResizeAndClosingEndsRun)
{
    User user(FormWindow(), [](XWindowProbe& probe, Window window) {
        probe.MoveResize(window, 247, 119, 500, 400);
        probe.SendDeleteWindow(window);  // handled after the resize
    });
    app_->Run();
    user.Join();
    ASSERT_TRUE(user.saw_window());

    EXPECT_EQ(user.geometry().x, 247);
    EXPECT_EQ(user.geometry().y, 119);
    EXPECT_EQ(user.geometry().width, 366);
    EXPECT_EQ(user.geometry().height, 270);
    EXPECT_EQ(form_->Width(), 508);
    EXPECT_EQ(form_->Height(), 427);
    EXPECT_EQ(pane_->Width(), 500);
    EXPECT_EQ(pane_->Height(), 400);
    EXPECT_EQ(pane_->ClientToScreen(POINT{0, 0}), (POINT{247, 119}));
    EXPECT_FALSE(form_->Visible());
    XWindowProbe probe;
    EXPECT_TRUE(PollUntil([&] { return !probe.Viewable(FormWindow()); }));
}

TEST_F(X11FormTest, QuitSignalEndsRun)
{
    User user(FormWindow(), [](XWindowProbe&, Window) { kill(getpid(), SIGINT); });
    app_->Run();
    user.Join();
    ASSERT_TRUE(user.saw_window());
    EXPECT_TRUE(app_->Terminated());
    EXPECT_FALSE(form_->Visible());
}

TEST_F(X11FormTest, ExceptionFromIdleShowsAnErrorBoxUnderTheTitle)
{
    FailingIdle idle;
    app_->OnIdle = TIdleEvent::Of<&FailingIdle::Idle>(&idle);
    app_->SetTitle("ScanpaneTest");
    const Window form = FormWindow();
    std::atomic<bool> box_seen{false};
    User user(form, [&](XWindowProbe& probe, Window window) {
        Window box = 0;
        box_seen = PollUntil([&] {
            box = probe.FindByName("ScanpaneTest");
            return box != 0 && probe.Viewable(box);
        });
        if (box_seen) probe.SendKey(box, XK_Return);
        // Long enough for a spinning loop to call the idle event thousands of times. An
        // absence: a slow machine only lets a spinning loop call it fewer times.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        probe.SendDeleteWindow(window);
    });
    ::testing::internal::CaptureStderr();
    app_->Run();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    user.Join();
    ASSERT_TRUE(user.saw_window());
    EXPECT_TRUE(box_seen);
    EXPECT_NE(errors.find("ScanpaneTest: Cannot lock the test surface.\n"), std::string::npos) << errors;
    // Done stayed set, so the loop waited between messages instead of idling again. The
    // box going away brings the form a few events (focus, exposure), each worth one call.
    EXPECT_GE(idle.calls, 1);
    EXPECT_LE(idle.calls, 16);
}

TEST_F(X11FormTest, LostConnectionLeavesRunAsEDisplayLostAndSaysNothingItself)
{
    app_->SetTitle("ScanpaneTest");
    const HWND application_window = app_->Handle();
    User user(FormWindow(),
              [&](XWindowProbe& probe, Window) { XKillClient(probe.display(), static_cast<XID>(application_window)); });
    ::testing::internal::CaptureStderr();
    std::string message;
    try {
        app_->Run();
    } catch (const EDisplayLost& lost) {
        message = lost.what();
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    user.Join();
    ASSERT_TRUE(user.saw_window());
    EXPECT_EQ(message, "lost the connection to the X server " + display_name_);
    EXPECT_EQ(errors, "") << "the loss is reported once, by whoever catches it";
}

// An idle handler that fails because the display went is not reported: the loss is.
TEST_F(X11FormTest, AFailureThatComesWithTheLossLeavesRunAsTheLoss)
{
    app_->SetTitle("ScanpaneTest");
    const HWND application_window = app_->Handle();
    struct KillingIdle {
        HWND victim;
        void Idle(TObject*, bool& done)
        {
            XWindowProbe probe;
            XKillClient(probe.display(), static_cast<XID>(victim));
            probe.Sync();
            auto connection = x11::Connection::Shared();
            XSync(connection->display(), False);  // finds the connection gone
            done = false;
            throw EExternalException("ddErr_SurfaceLost while locking the surface");
        }
    } idle{application_window};
    app_->OnIdle = TIdleEvent::Of<&KillingIdle::Idle>(&idle);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(app_->Run(), EDisplayLost);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "");
}

}  // namespace
