// The application object: forms, the message loop with its idle event, and the
// reporting of exceptions, in the loop and at the program's last chance.
#include "scanpane/vcl/application.h"

#include <cerrno>
#include <iostream>

#include "scanpane/vcl/form.h"
#include "vcl/quit_signals.h"
#include "vcl/standard_descriptors.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

std::string WithFullStop(std::string message)
{
    if (message.empty() || message.back() != '.') message += '.';
    return message;
}

// What the system said of a failure beneath the program, after its fixed message.
std::string CauseOf(const std::exception& error)
{
    const auto* external = dynamic_cast<const EExternalException*>(&error);
    if (external == nullptr || external->Cause().empty()) return {};
    return WithFullStop(external->Cause());
}

}  // namespace

TApplication::TApplication(std::unique_ptr<vcl::WindowSystem> window_system)
    : TComponent(nullptr),
      window_system_(window_system ? std::move(window_system) : vcl::OpenDefaultWindowSystem()),
      title_(program_invocation_short_name)
{}

TApplication::~TApplication()
{
    // Forms hold windows of the window system: they go first.
    DestroyComponents();
}

HWND TApplication::Handle() const { return window_system_->ApplicationHandle(); }

void TApplication::Initialize() {}

void TApplication::AdoptForm(TForm* form)
{
    try {
        form->InitializeFromResource();
    } catch (...) {
        delete form;
        throw;
    }
    if (main_form_ == nullptr) main_form_ = form;
}

void TApplication::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == main_form_) main_form_ = nullptr;
}

void TApplication::Run()
{
    if (main_form_ == nullptr) return;
    main_form_->Show();
    while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage()
{
    while (!terminated_ && ProcessOneMessage()) {
    }
    if (terminated_) return;
    // Frames for a main form the user cannot see (not yet placed, minimised) would land
    // where it is not: no idling until a message says it is back.
    if (main_form_ != nullptr && !main_form_->WindowViewable()) {
        window_system_->WaitMessage();
        return;
    }
    if (Idle() && !terminated_) window_system_->WaitMessage();
}

void TApplication::ProcessMessages()
{
    while (ProcessOneMessage()) {
    }
}

bool TApplication::ProcessOneMessage()
{
    try {
        return window_system_->ProcessMessage();
    } catch (...) {
        ReportOrLeave();
        return true;
    }
}

bool TApplication::Idle()
{
    bool done = true;
    try {
        OnIdle(this, done);
    } catch (...) {
        ReportOrLeave();
    }
    return done;
}

void TApplication::ReportOrLeave()
{
    // A failure that comes with the display's loss is that loss, and nothing is left
    // to show it on: the loss leaves the loop instead.
    window_system_->CheckDisplay();
    ShowCurrentException();
}

void TApplication::ShowCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

void TApplication::ShowException(const std::exception& error)
{
    const std::string cause = CauseOf(error);
    std::string message = WithFullStop(error.what());
    std::cerr << title_ << ": " << message << std::endl;
    if (!cause.empty()) {
        std::cerr << title_ << ": " << cause << std::endl;
        message += "\n" + cause;
    }
    try {
        window_system_->ShowErrorBox(title_, message);
    } catch (const std::exception& failure) {
        // The report is on standard error already; say why the box is missing.
        std::cerr << title_ << ": cannot show the error box: " << failure.what() << std::endl;
    }
}

ApplicationScope::ApplicationScope(TApplication* app) : previous_(vcl::Application) { vcl::Application = app; }

ApplicationScope::~ApplicationScope() { vcl::Application = previous_; }

namespace {

// The last-chance handler: the error box if there is a window system to show it, and
// the line on standard error in any case.
void ReportUncaught(TApplication* app, const std::exception& error)
{
    if (app == nullptr) {
        std::cerr << program_invocation_short_name << ": " << WithFullStop(error.what()) << std::endl;
        if (const std::string cause = CauseOf(error); !cause.empty())
            std::cerr << program_invocation_short_name << ": " << cause << std::endl;
        return;
    }
    // Once the display is gone, its loss is what ended the program.
    try {
        app->WindowSystem().CheckDisplay();
    } catch (const EDisplayLost& lost) {
        app->ShowException(lost);
        return;
    }
    app->ShowException(error);
}

}  // namespace

int RunProgram(const std::function<void()>& body)
{
    // A quit signal from the first moment is a request to quit, never a kill.
    QuitSignals signals;
    // Before anything opens a descriptor that could land on a closed 0, 1 or 2.
    OpenStandardDescriptors();
    int exit_code = 0;
    std::unique_ptr<TApplication> app;
    try {
        app = std::make_unique<TApplication>();
    } catch (const std::exception& error) {
        ReportUncaught(nullptr, error);
        return 1;
    } catch (...) {
        ReportUncaught(nullptr, Exception("Unknown exception"));
        return 1;
    }
    {
        ApplicationScope scope(app.get());
        try {
            body();
        } catch (const std::exception& error) {
            ReportUncaught(app.get(), error);
            exit_code = 1;
        } catch (...) {
            ReportUncaught(app.get(), Exception("Unknown exception"));
            exit_code = 1;
        }
        // Forms and their components go while Application still names their owner.
        app.reset();
    }
    return exit_code;
}

}  // namespace vcl
