/*
 * Checks how a form works with its window and its layout resource. A form tells its window its
 * position and client size, while the window reports the user's resizes and closes back to the
 * form. Some tests use a recording window system, whose log shows the calls in order; others use
 * the headless one, whose windows keep their state and can simulate the user. In the expected
 * numbers a form is 8 wider and 27 higher than its client area. Creating a form through the
 * application also reads the layout named after its class, aligns the children, then runs
 * OnCreate.
 */
#include "scanpane/vcl/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_application.h"
#include "scanpane/vcl/paint_box.h"
#include "scanpane/vcl/resource.h"

using namespace kernel;
using namespace vcl;

namespace {

// A window system that only records what its one form window is told.
class RecordingWindowSystem : public vcl::WindowSystem {
public:
    // Kept outside the window system because the application takes ownership of that; the log can
    // so be read after the window is gone.
    struct Calls {
        std::vector<std::string> log;
        vcl::FormWindowClient* client = nullptr;
    };
    explicit RecordingWindowSystem(Calls& calls) : calls_(calls) {}

    HWND ApplicationHandle() const override { return 1; }
    std::unique_ptr<vcl::FormWindow> CreateFormWindow(vcl::FormWindowClient& client) override
    {
        // Remembered so that a test can play the window and report a resize to the form.
        calls_.client = &client;
        return std::make_unique<Window>(calls_);
    }
    bool ProcessMessage() override { return false; }
    void WaitMessage() override {}
    void ShowErrorBox(const std::string&, const std::string&) override {}

private:
    struct Window : vcl::FormWindow {
        explicit Window(Calls& c) : calls(c) {}
        ~Window() override { calls.log.push_back("destroyed"); }
        HWND Handle() const override { return 7; }
        void SetBounds(Integer l, Integer t, Integer w, Integer h) override
        {
            calls.log.push_back("bounds " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(w) +
                                " " + std::to_string(h));
        }
        void SetCaption(const std::string& caption) override { calls.log.push_back("caption " + caption); }
        void Show() override { calls.log.push_back("show"); }
        void Hide() override { calls.log.push_back("hide"); }
        POINT ClientOrigin() const override { return POINT{0, 0}; }
        bool Viewable() const override { return true; }
        Calls& calls;
    };
    Calls& calls_;
};

TEST(FormWindow, FormDrivesItsWindowWithTheClientSizeAndTheUsersResizeIsNotEchoed)
{
    RecordingWindowSystem::Calls calls;
    TApplication app(std::make_unique<RecordingWindowSystem>(calls));
    auto* form = new TForm(&app);
    auto* box = new TPaintBox(form);
    box->SetParent(form);
    box->SetAlign(alClient);
    // Drops what the constructors caused, leaving the calls below alone in the log.
    calls.log.clear();

    form->SetBounds(247, 119, 374, 297);
    form->SetCaption("Form1");
    form->Show();
    // The window is told the client size: 374 - 8 = 366 and 297 - 27 = 270.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"bounds 247 119 366 270", "caption Form1", "show"}));
    EXPECT_EQ(form->Handle(), 7u);

    calls.log.clear();
    ASSERT_NE(calls.client, nullptr);
    // The reverse sum applies: 500 + 8 = 508 and 400 + 27 = 427. The log must stay empty, since
    // sending bounds back to a window that reported them could start an endless exchange.
    calls.client->WindowResized(500, 400);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(form->Width(), 508);
    EXPECT_EQ(form->Height(), 427);
    EXPECT_EQ(box->Width(), 500);
    EXPECT_EQ(box->Height(), 400);
    EXPECT_EQ(form->Left(), 247);

    delete form;
    EXPECT_EQ(calls.log, (std::vector<std::string>{"destroyed"}));
}

TEST(FormWindow, HeadlessWindowKeepsWhatTheFormAskedFor)
{
    vcltest::HeadlessApplication headless;
    TForm form(&headless.App());
    // 108 - 8 and 127 - 27 both give a client side of 100.
    form.SetBounds(10, 20, 108, 127);
    form.SetCaption("Caption");
    vcl::HeadlessFormWindow* window = headless.Screen().FindWindow(form.Handle());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(form.Handle(), 0u);
    EXPECT_EQ(window->Left(), 10);
    EXPECT_EQ(window->Top(), 20);
    EXPECT_EQ(window->ClientWidth(), 100);
    EXPECT_EQ(window->ClientHeight(), 100);
    EXPECT_EQ(window->Caption(), "Caption");
    EXPECT_FALSE(window->Visible());
    form.Show();
    EXPECT_TRUE(window->Visible());
    EXPECT_TRUE(form.Visible());

    headless.Screen().SimulateResize(form.Handle(), 366, 270);
    EXPECT_EQ(form.Width(), 374);
    EXPECT_EQ(form.Height(), 297);
    // A handle that belongs to no window raises an exception instead of being ignored.
    EXPECT_THROW(headless.Screen().SimulateResize(form.Handle() + 1000, 1, 1), Exception);
}

TEST(FormWindow, ClosingTheMainFormEndsTheApplicationAnOtherFormOnlyHides)
{
    vcltest::HeadlessApplication headless;
    TForm* main = nullptr;
    TForm* other = nullptr;
    // The first form created this way becomes the main form, so the order of these two calls
    // matters.
    headless.App().CreateForm(main);
    headless.App().CreateForm(other);
    ASSERT_EQ(headless.App().MainForm(), main);
    other->Show();
    headless.Screen().SimulateClose(other->Handle());
    EXPECT_FALSE(other->Visible());
    EXPECT_FALSE(headless.App().Terminated());
    main->Show();
    headless.Screen().SimulateClose(main->Handle());
    EXPECT_FALSE(main->Visible());
    EXPECT_TRUE(headless.App().Terminated());
}

// A child that looks at its parent form while it is being destroyed.
class TParentWatcher : public TPaintBox {
public:
    TParentWatcher(TComponent* owner, Integer& seen) : TPaintBox(owner), seen_(seen) {}
    ~TParentWatcher() override
    {
        // The cast succeeds only while the TForm part of the parent still exists, and seen_ keeps
        // its old value otherwise. The result is the client width plus 1 if the window still has a
        // handle.
        if (auto* form = dynamic_cast<TForm*>(Parent())) seen_ = form->ClientWidth() + (form->Handle() != 0 ? 1 : 0);
    }

private:
    Integer& seen_;
};

TEST(FormWindow, ChildrenGoWhileTheFormAndItsWindowAreStillWhole)
{
    vcltest::HeadlessApplication headless;
    Integer seen = -1;
    auto* form = new TForm(&headless.App());
    form->SetBounds(0, 0, 108, 127);
    auto* watcher = new TParentWatcher(form, seen);
    watcher->SetParent(form);
    delete form;
    // 108 - 8 = 100 for the client width, plus 1 for the live handle; -1 would mean the child saw
    // no form.
    EXPECT_EQ(seen, 101);
    EXPECT_TRUE(headless.Screen().Windows().empty());
}

class TResourceForm : public TForm {
public:
    using TForm::TForm;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info = vcl::ClassBuilder<TResourceForm>("TResourceForm", &TForm::StaticClassInfo())
                                                .Field("Box1", &TResourceForm::Box1)
                                                .NotifyMethod<&TResourceForm::FormCreate>("FormCreate")
                                                .Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Records the state at the moment OnCreate runs. A width of -2 means it did not run, -1 that
    // Box1 was not yet set.
    void FormCreate(TObject* sender)
    {
        created_by = sender;
        box_width_at_create = Box1 != nullptr ? Box1->Width() : -1;
    }

    TPaintBox* Box1 = nullptr;
    TObject* created_by = nullptr;
    Integer box_width_at_create = -2;
};

// An object at namespace scope, so the layout is registered before the tests start. The resource
// name is the class name in capitals.
const vcl::ResourceRegistration resource_form_layout("TRESOURCEFORM", R"(object ResourceForm1: TResourceForm
  Left = 247
  Top = 119
  Width = 374
  Height = 297
  Caption = 'Form1'
  OnCreate = FormCreate
  object Box1: TPaintBox
    Left = 0
    Top = 0
    Width = 10
    Height = 10
    Align = alClient
  end
end
)");

TEST(FormResource, LayoutNamedAfterTheClassIsReadRealignedThenOnCreateRuns)
{
    vcltest::HeadlessApplication headless;
    TResourceForm* form = nullptr;
    headless.App().CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Name(), "ResourceForm1");
    EXPECT_EQ(form->Caption(), "Form1");
    EXPECT_EQ(form->created_by, form);
    // Not the 10 from the layout: alClient has already stretched the box to 374 - 8 = 366 when
    // OnCreate runs.
    EXPECT_EQ(form->box_width_at_create, 366);
    ASSERT_NE(form->Box1, nullptr);
    EXPECT_EQ(form->Box1->Height(), 270);
    EXPECT_EQ(form->ClientOrigin(), (POINT{247, 119}));
    EXPECT_EQ(headless.Screen().FindWindow(form->Handle())->Caption(), "Form1");
}

class TBrokenLayoutForm : public TForm {
public:
    using TForm::TForm;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TBrokenLayoutForm>("TBrokenLayoutForm", &TForm::StaticClassInfo()).Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Left, Top and Width are valid and stand before the unknown Colour that raises the error, so the
// reading fails with the bounds half done.
const vcl::ResourceRegistration broken_form_layout("TBROKENLAYOUTFORM", R"(object BrokenLayoutForm1: TBrokenLayoutForm
  Left = 247
  Top = 119
  Width = 374
  Colour = 3
end
)");

// Keeps the bounds and show entries in their order; rfind at position 0 is a test for the prefix.
std::vector<std::string> BoundsCalls(const std::vector<std::string>& log)
{
    std::vector<std::string> bounds;
    for (const std::string& entry : log)
        if (entry.rfind("bounds ", 0) == 0 || entry == "show") bounds.push_back(entry);
    return bounds;
}

// A window manager replays every configure of a window it is told of: a form's window
// gets its bounds once, when the layout has been read, never the defaults or the
// layout's Left, Top, Width and Height one at a time.
TEST(FormWindow, WindowGetsItsBoundsOnceWhenTheLayoutHasBeenRead)
{
    RecordingWindowSystem::Calls calls;
    TApplication app(std::make_unique<RecordingWindowSystem>(calls));
    vcl::ApplicationScope scope(&app);
    TResourceForm* form = nullptr;
    app.CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(BoundsCalls(calls.log), (std::vector<std::string>{"bounds 247 119 366 270"}));
    form->Show();
    EXPECT_EQ(BoundsCalls(calls.log), (std::vector<std::string>{"bounds 247 119 366 270", "show"}));
    // Afterwards each change goes to the window as it is made.
    form->SetLeft(300);
    // Left alone changed, but the window gets the full set, with the client size again.
    EXPECT_EQ(calls.log.back(), "bounds 300 119 366 270");
}

TEST(FormWindow, WindowWithoutBoundsFromTheFormGetsThemWhenShownAndNoneFromABrokenLayout)
{
    RecordingWindowSystem::Calls calls;
    TApplication app(std::make_unique<RecordingWindowSystem>(calls));
    vcl::ApplicationScope scope(&app);
    auto* form = new TForm(&app);
    EXPECT_TRUE(BoundsCalls(calls.log).empty());
    form->Show();
    // The defaults come out as 320 by 240: 312 + 8 and 213 + 27. Show has to send them before the
    // window appears.
    EXPECT_EQ(BoundsCalls(calls.log), (std::vector<std::string>{"bounds 0 0 312 213", "show"}));
    delete form;

    calls.log.clear();
    TBrokenLayoutForm* broken = nullptr;
    EXPECT_THROW(app.CreateForm(broken), Exception);
    EXPECT_EQ(broken, nullptr);
    // The streamed front() is evaluated only when the check fails, and then the log has at least
    // one entry.
    EXPECT_TRUE(BoundsCalls(calls.log).empty()) << calls.log.front();
}

class TPlainForm : public TForm {
public:
    using TForm::TForm;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TPlainForm>("TPlainForm", &TForm::StaticClassInfo()).Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    void Created(TObject*) { ++created; }
    int created = 0;
};

TEST(FormResource, ClassWithoutAResourceKeepsItsDefaultsAndStillRunsOnCreate)
{
    TPlainForm form(nullptr);
    // Must be set before InitializeFromResource, which fires the event.
    form.OnCreate = TNotifyEvent::Of<&TPlainForm::Created>(&form);
    form.InitializeFromResource();
    EXPECT_EQ(form.created, 1);
    EXPECT_EQ(form.ControlCount(), 0);
    EXPECT_EQ(form.Font().Name, "MS Sans Serif");
    EXPECT_EQ(form.PixelsPerInch(), 96);
}

}  // namespace
