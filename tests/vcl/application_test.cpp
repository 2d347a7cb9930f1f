/*
 * Runs the application object on a headless window system and checks its message loop, error
 * reports and ownership of forms. Posted messages, idle calls and waits each write a word into a
 * log, and comparing the whole log pins down their order. Tests steer the loop through a scripted
 * idle handler and a wait hook, and end it by closing the main form, by Terminate or by leaving a
 * wait with nothing to do. The later tests go through vcl::RunProgram, which makes and destroys
 * the global Application itself, so they create no headless application of their own.
 */
#include "scanpane/vcl/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless_application.h"
#include "scanpane/vcl/form.h"
#include "scanpane/vcl/paint_box.h"
#include "scanpane/vcl/resource.h"

using namespace kernel;
using namespace vcl;

namespace {

using Log = std::vector<std::string>;

// An idle handler whose behaviour each test scripts, call by call.
struct IdleScript {
    Log& log;
    // Receives the number of the call, counted from 1, and the loop's done flag, which it may
    // clear to ask for another call without a wait.
    std::function<void(int call, bool& done)> step;
    int calls = 0;

    void Idle(TObject* sender, bool& done)
    {
        EXPECT_EQ(sender, Application);
        EXPECT_TRUE(done);  // preset by the loop
        ++calls;
        // Logged before the step runs, so a call whose step throws still appears in the log.
        log.push_back("idle" + std::to_string(calls));
        step(calls, done);
    }
};

// Gives each test a fresh application with one main form and the scripted idle handler attached.
// Nothing runs until the test calls Run or ProcessMessages.
class Loop : public ::testing::Test {
protected:
    void SetUp() override
    {
        app().CreateForm(main_form);
        app().OnIdle = TIdleEvent::Of<&IdleScript::Idle>(&script);
    }

    TApplication& app() { return headless.App(); }
    vcl::HeadlessWindowSystem& screen() { return headless.Screen(); }
    // Queues a message that logs its entry when the loop handles it, not when it is posted.
    void Post(const std::string& entry)
    {
        screen().Post([this, entry] { log.push_back(entry); });
    }
    void CloseMainForm() { screen().SimulateClose(main_form->Handle()); }

    vcltest::HeadlessApplication headless;
    TForm* main_form = nullptr;
    Log log;
    // The script holds a reference to log, which is therefore declared before it. The default step
    // leaves done set, so the loop waits after each idle call.
    IdleScript script{log, [](int, bool&) {}};
};

TEST_F(Loop, HandlerLeavingDoneSetMakesTheLoopWaitBeforeTheNextIdleCall)
{
    screen().SetWaitHook([this] {
        log.push_back("wait");
        // The count already includes the wait in progress, so the first wait posts message1 and
        // the second message2. The third posts nothing, which closes the windows and ends Run.
        if (screen().WaitCount() <= 2) Post("message" + std::to_string(screen().WaitCount()));
    });
    Post("first");
    app().Run();
    EXPECT_EQ(log, (Log{"first", "idle1", "wait", "message1", "idle2", "wait", "message2", "idle3", "wait"}));
    EXPECT_EQ(screen().WaitCount(), 3);
    EXPECT_TRUE(app().Terminated());  // the last wait found nothing: the windows were closed
}

TEST_F(Loop, HandlerClearingDoneIsCalledAgainAsSoonAsTheQueueIsEmpty)
{
    // The message posted during idle2 is handled before idle3, so clearing done does not let
    // idling overtake the queue. Closing the form in idle4 ends the loop without a single wait.
    script.step = [this](int call, bool& done) {
        done = false;
        if (call == 2) Post("posted at idle2");
        if (call == 4) CloseMainForm();
    };
    app().Run();
    EXPECT_EQ(log, (Log{"idle1", "idle2", "posted at idle2", "idle3", "idle4"}));
    EXPECT_EQ(screen().WaitCount(), 0);
}

// A main form the user cannot see (not placed yet, minimised) gets no frames: the loop
// waits for the message that brings it back, then idles again.
struct HiddenMainForm {
    const char* name;
    // True minimises the form before Run starts; false does it inside the first idle call.
    bool minimized_before_run;
    Log expected;
    friend void PrintTo(const HiddenMainForm& c, std::ostream* out) { *out << c.name; }
};

class LoopWithHiddenMainForm : public Loop, public ::testing::WithParamInterface<HiddenMainForm> {};

// In both cases done is cleared, yet the hidden form still forces one wait. Minimised before Run,
// the form gets no idle call until it is restored; minimised in idle1, the wait falls between
// idle1 and idle2.
TEST_P(LoopWithHiddenMainForm, WaitsInsteadOfIdlingUntilTheFormIsBack)
{
    const HWND form = main_form->Handle();
    if (GetParam().minimized_before_run) screen().SimulateMinimize(form);
    script.step = [&](int call, bool& done) {
        done = false;
        if (call == 1 && !GetParam().minimized_before_run) screen().SimulateMinimize(form);
        if (call == 3) CloseMainForm();
    };
    screen().SetWaitHook([&] {
        log.push_back("wait");
        // The restore is queued rather than done in the hook, so the loop has to wake up and
        // handle a message to get the form back.
        screen().Post([&] {
            log.push_back("restored");
            screen().SimulateRestore(form);
        });
    });
    app().Run();
    EXPECT_EQ(log, GetParam().expected);
    EXPECT_EQ(screen().WaitCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , LoopWithHiddenMainForm,
    ::testing::Values(HiddenMainForm{"NotViewableAtRun", true, {"wait", "restored", "idle1", "idle2", "idle3"}},
                      HiddenMainForm{
                          "MinimisedWhileAnimating", false, {"idle1", "wait", "restored", "idle2", "idle3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loop, RunShowsTheMainFormFirst)
{
    script.step = [this](int, bool&) {
        vcl::HeadlessFormWindow* window = screen().FindWindow(main_form->Handle());
        log.push_back(window != nullptr && window->Visible() ? "visible" : "hidden");
        // Done is still set here, so the wait count of 0 below also shows that Terminate ends the
        // loop without one more wait.
        app().Terminate();
    };
    app().Run();
    EXPECT_EQ(log, (Log{"idle1", "visible"}));
    EXPECT_EQ(screen().WaitCount(), 0);
}

TEST_F(Loop, ExceptionInTheIdleHandlerIsShownAndTheLoopGoesOnWithDoneAsTheHandlerLeftIt)
{
    app().SetTitle("Demo");
    screen().SetWaitHook([this] {
        log.push_back("wait");
        Post("message");
    });
    // Done is set again before each call. Call 1 throws with it set, so a wait follows; call 2
    // clears it first, so idle3 comes at once; call 3 throws with it set and waits again.
    script.step = [this](int call, bool& done) {
        if (call == 1) throw EExternalException("Cannot lock the surface");  // Done still True: wait
        if (call == 2) {
            done = false;
            throw Exception("Already a sentence.");  // Done False: straight on
        }
        // An int is no exception class and carries no message, so the report falls back to a fixed
        // text.
        if (call == 3) throw 42;
        CloseMainForm();
    };
    testing::internal::CaptureStderr();
    app().Run();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, (Log{"idle1", "wait", "message", "idle2", "idle3", "wait", "message", "idle4"}));
    using Box = vcl::HeadlessWindowSystem::ErrorBox;
    // A full stop is added to the first message but not doubled on the second, which already ends
    // with one.
    EXPECT_EQ(screen().ErrorBoxes(), (std::vector<Box>{{"Demo", "Cannot lock the surface."},
                                                       {"Demo", "Already a sentence."},
                                                       {"Demo", "Unknown exception."}}));
    EXPECT_EQ(errors, "Demo: Cannot lock the surface.\nDemo: Already a sentence.\nDemo: Unknown exception.\n");
}

TEST_F(Loop, ExceptionFromAMessageIsShownAndTheNextMessageStillRuns)
{
    screen().Post([] { throw EExternalException("Broken message"); });
    Post("next");
    script.step = [this](int, bool&) { app().Terminate(); };
    // Capturing keeps the expected report out of the test's output; the text is dropped, as the
    // box is what this test checks.
    testing::internal::CaptureStderr();
    app().Run();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, (Log{"next", "idle1"}));
    ASSERT_EQ(screen().ErrorBoxes().size(), 1u);
    EXPECT_EQ(screen().ErrorBoxes()[0].Message, "Broken message.");
}

TEST_F(Loop, TheCauseOfAnExternalFailureFollowsItsMessageInTheBoxAndOnStandardError)
{
    // Pairs an error with the text its box should show: message and cause on separate lines, each
    // ending in one full stop, and no second line when there is no cause.
    struct Case {
        EExternalException error;
        std::string box;
    };
    const Case cases[] = {
        {EExternalException("Cannot initialize IDirectDraw", -1, "SCANPANE_PRESENT=\"x\" is not a way"),
         "Cannot initialize IDirectDraw.\nSCANPANE_PRESENT=\"x\" is not a way."},
        {EExternalException("Cannot initialize IDirectDraw.", -1, "Said already."),
         "Cannot initialize IDirectDraw.\nSaid already."},
        {EExternalException("Cannot initialize IDirectDraw", -1), "Cannot initialize IDirectDraw."},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        app().ShowException(c.error);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(screen().ErrorBoxes().empty());
        EXPECT_EQ(screen().ErrorBoxes().back().Message, c.box);
        const std::string title = screen().ErrorBoxes().back().Title;
        std::string lines;
        // Builds the expected standard error from the box text by putting the title before each
        // line. For a box of "A.\nB." and the title T this gives "T: A.\nT: B.\n".
        for (std::size_t start = 0; start < c.box.size();) {
            // The last line has no newline after it; find then returns npos, which min brings down
            // to the text's size, and the next start lies past the end.
            const std::size_t end = std::min(c.box.find('\n', start), c.box.size());
            lines += title + ": " + c.box.substr(start, end - start) + "\n";
            start = end + 1;
        }
        EXPECT_EQ(said, lines);
    }
}

TEST_F(Loop, ClosingTheMainFormEndsRunBeforeFurtherMessagesOrIdleCalls)
{
    screen().Post([this] { CloseMainForm(); });
    Post("never");
    app().Run();
    EXPECT_TRUE(log.empty());
    // The second message stays in the queue, which shows that the loop checks for its end after
    // each message rather than after emptying the queue.
    EXPECT_EQ(screen().PendingMessages(), 1u);
    EXPECT_FALSE(main_form->Visible());
}

// The idle handler is attached but must not be called, since ProcessMessages returns once the
// queue is empty instead of idling or waiting.
TEST_F(Loop, ProcessMessagesHandlesWhatIsPendingWithoutIdling)
{
    Post("a");
    Post("b");
    app().ProcessMessages();
    EXPECT_EQ(log, (Log{"a", "b"}));
    EXPECT_EQ(script.calls, 0);
    EXPECT_EQ(screen().WaitCount(), 0);
}

TEST(LoopWithoutForms, RunWithoutAMainFormReturnsAtOnce)
{
    vcltest::HeadlessApplication headless;
    Log log;
    IdleScript script{log, [](int, bool&) {}};
    headless.App().OnIdle = TIdleEvent::Of<&IdleScript::Idle>(&script);
    headless.App().Run();
    EXPECT_EQ(script.calls, 0);
    // Waiting headless with nothing queued and no window to close could never end.
    EXPECT_THROW(headless.Screen().WaitMessage(), Exception);
}

TEST(ApplicationObject, HandleTitleAndMainForm)
{
    vcltest::HeadlessApplication headless;
    TApplication& app = headless.App();
    EXPECT_EQ(app.Handle(), vcl::HeadlessWindowSystem::kDefaultApplicationHandle);
    headless.Screen().SetApplicationHandle(0);
    EXPECT_EQ(app.Handle(), 0u);
    // Without SetTitle the title is the name the program was started under.
    EXPECT_EQ(app.Title(), std::string(program_invocation_short_name));
    // Ties the test to its executable's name, so renaming that program means changing this line.
    EXPECT_EQ(app.Title(), "vcl_tests");

    app.Initialize();
    TForm* first = nullptr;
    TForm* second = nullptr;
    app.CreateForm(first);
    app.CreateForm(second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first form created becomes the main form, and the second does not replace it.
    EXPECT_EQ(app.MainForm(), first);
    // The application owns the forms it creates, so they count among its components and need no
    // delete by the test.
    EXPECT_EQ(first->Owner(), &app);
    EXPECT_EQ(app.ComponentCount(), 2);
    delete first;  // a main form that goes leaves no dangling main form
    EXPECT_EQ(app.MainForm(), nullptr);
}

// A child whose constructor fails, as a control that cannot reach the display does.
class TBrokenChild : public TPaintBox {
public:
    explicit TBrokenChild(TComponent* owner) : TPaintBox(owner)
    {
        throw EExternalException("Cannot initialize IDirectDraw");
    }
    static const vcl::TClassInfo& StaticClassInfo()
    {
        // Built once on first use and linked to the parent's class information, which must exist
        // by then; calling the parent's function ensures that.
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TBrokenChild>("TBrokenChild", &TPaintBox::StaticClassInfo()).Creatable().Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Lives outside the tests because destructors write to it when no fixture is in reach. Tests that
// check it clear it first, as entries would otherwise carry over.
Log broken_form_log;

class TBrokenForm : public TForm {
public:
    using TForm::TForm;
    // Records how many components the form still owns when its destructor body starts, which shows
    // how far the layout had been built.
    ~TBrokenForm() override { broken_form_log.push_back("form destroyed with " + std::to_string(ComponentCount())); }
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info = vcl::ClassBuilder<TBrokenForm>("TBrokenForm", &TForm::StaticClassInfo())
                                                .Field("Child1", &TBrokenForm::Child1)
                                                .NotifyMethod<&TBrokenForm::FormCreate>("FormCreate")
                                                .Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // Would log "created" if the form's OnCreate ran; the tests expect that entry to be absent,
    // because building fails earlier.
    void FormCreate(TObject*) { broken_form_log.push_back("created"); }
    TBrokenChild* Child1 = nullptr;
};

// The order of the children matters: Box1 is complete when Child1 throws, so the half-built form
// owns exactly one component. The registration is made before the tests start, and the form's
// class name finds it.
const vcl::ResourceRegistration broken_form_layout("TBROKENFORM", R"(object BrokenForm: TBrokenForm
  OnCreate = FormCreate
  object Box1: TPaintBox
  end
  object Child1: TBrokenChild
  end
end
)");

TEST(ApplicationObject, CreateFormDestroysAHalfBuiltFormAndLeavesTheReferenceNull)
{
    vcltest::HeadlessApplication headless;
    broken_form_log.clear();
    TForm* other = nullptr;
    headless.App().CreateForm(other);
    // Any non-null value will do: it is never followed, and only serves to show that a failed
    // CreateForm resets the reference.
    TBrokenForm* form = reinterpret_cast<TBrokenForm*>(other);  // not null beforehand
    try {
        headless.App().CreateForm(form);
        ADD_FAILURE() << "created";
    } catch (const EExternalException& e) {
        EXPECT_EQ(e.Message(), "Cannot initialize IDirectDraw");
    }
    EXPECT_EQ(form, nullptr);
    // One component was left, the box, and "created" is missing, so OnCreate did not run for the
    // unfinished form.
    EXPECT_EQ(broken_form_log, (Log{"form destroyed with 1"}));
    // The failed form is gone from both the application's components and the screen's windows,
    // leaving just the first one.
    EXPECT_EQ(headless.App().ComponentCount(), 1);
    EXPECT_EQ(headless.Screen().Windows().size(), 1u);
    EXPECT_EQ(headless.App().MainForm(), other);
}

class RunProgram : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }  // the headless system, always
    // The expected line on standard error when the body sets no title, so the program's own name
    // stands before the message.
    std::string Line(const std::string& message)
    {
        return std::string(program_invocation_short_name) + ": " + message + "\n";
    }
};

TEST_F(RunProgram, BodyThatEndsNormallyGivesExitCodeZeroAndTheApplicationIsGoneAfter)
{
    Log log;
    TApplication* during = nullptr;
    testing::internal::CaptureStderr();
    int code = vcl::RunProgram([&] {
        // Kept only to compare with null after the run; the object it points to is destroyed by
        // then.
        during = Application;
        Application->Initialize();
        TForm* form = nullptr;
        Application->CreateForm(form);
        Application->Run();  // headless: the idle wait closes the form
        log.push_back("ran");
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(code, 0);
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(log, (Log{"ran"}));
}

// Covers a form that fails to build, an error with a cause, a standard exception and a thrown int.
// Whatever the type, the exit code is 1 and the global Application is null again afterwards.
TEST_F(RunProgram, ExceptionLeavingTheBodyIsReportedAndGivesExitCodeOne)
{
    broken_form_log.clear();
    struct Case {
        std::function<void()> body;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[] {
             TBrokenForm* form = nullptr;
             Application->CreateForm(form);
         },
         Line("Cannot initialize IDirectDraw.")},
        {[] { throw EExternalException("Cannot initialize IDirectDraw", -1, "no compositor answered"); },
         Line("Cannot initialize IDirectDraw.") + Line("no compositor answered.")},
        {[] { throw std::runtime_error("Plain failure"); }, Line("Plain failure.")},
        {[] { throw 7; }, Line("Unknown exception.")},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        int code = vcl::RunProgram(c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Application, nullptr);
    }
    // Just the first of the four cases makes a TBrokenForm, so a single entry is left after the
    // whole loop.
    EXPECT_EQ(broken_form_log, (Log{"form destroyed with 1"}));
}

TEST_F(RunProgram, FormsLeftByTheBodyAreDestroyedWithTheApplication)
{
    broken_form_log.clear();
    struct Probe : TComponent {
        explicit Probe(TComponent* owner) : TComponent(owner) {}
        // Notes whether the global Application is still set while the component is being
        // destroyed.
        ~Probe() override { broken_form_log.push_back(Application != nullptr ? "with application" : "without"); }
    };
    int code = vcl::RunProgram([] {
        TForm* form = nullptr;
        Application->CreateForm(form);
        // The form owns the probe and the application owns the form, so tearing down the
        // application destroys both. The expected entry shows that Application is cleared only
        // after its forms are gone.
        new Probe(form);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(broken_form_log, (Log{"with application"}));
}

}  // namespace
