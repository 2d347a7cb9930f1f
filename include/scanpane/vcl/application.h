#pragma once
/// \file
/// The application object: its hidden window, form creation, the message loop with its
/// idle event, and the reporting of exceptions.
#include "scanpane/export.h"
#include <functional>
#include <memory>
#include <string>

#include "scanpane/vcl/component.h"
#include "scanpane/vcl/exception.h"
#include "scanpane/vcl/window_system.h"

namespace vcl {

class TForm;

/// The application: it owns the forms and runs the message loop.
class SCANPANE_API TApplication : public TComponent {
public:
    /// Uses the given window system, or OpenDefaultWindowSystem's when null.
    explicit TApplication(std::unique_ptr<vcl::WindowSystem> window_system = nullptr);
    /// Destroys the forms, then closes the window system.
    ~TApplication() override;

    /// The application's hidden window; 0 when the window system has none (no display).
    HWND Handle() const;
    /// The title of error boxes and the prefix of their lines on standard error.
    const std::string& Title() const { return title_; }
    /// Sets Title.
    void SetTitle(const std::string& title) { title_ = title; }

    /// Prepares the application for CreateForm; nothing needs preparing here.
    void Initialize();

    /// Constructs T owned by the application, reads its layout, runs its OnCreate, and
    /// stores it in reference; the first form created becomes the main form. If any of
    /// it raises, the half-made form is destroyed and reference stays null.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = nullptr;
        T* form = new T(this);
        AdoptForm(form);
        reference = form;
    }

    /// The first form created, or null.
    TForm* MainForm() const { return main_form_; }

    /// The message loop: shows the main form and runs until it is closed or Terminate
    /// is called. Without a main form there is nothing to close, and Run returns at once.
    /// Raises EDisplayLost when the display goes.
    void Run();
    /// Handles pending messages, then the idle event once, and waits for the next
    /// message if the handler left Done set; what Run does each turn. While the main
    /// form's window is not viewable it waits instead of idling. Exceptions from
    /// messages and from the idle handler go to ShowException, unless the display is
    /// lost: then EDisplayLost leaves, as does any exception from waiting.
    void HandleMessage();
    /// Handles the pending messages without idling or waiting.
    void ProcessMessages();
    /// Makes Run return after the current turn.
    void Terminate() { terminated_ = true; }
    /// Whether Terminate was called (or the main form closed).
    bool Terminated() const { return terminated_; }

    /// Reports an exception: an error box under Title with the message and a full stop,
    /// also written to standard error as "Title: message.". An EExternalException's
    /// Cause follows as a second line in both.
    void ShowException(const std::exception& error);

    /// Run whenever the message queue is empty; see TIdleEvent.
    TIdleEvent OnIdle;

    /// The window system the application runs on.
    vcl::WindowSystem& WindowSystem() { return *window_system_; }

protected:
    /// Forgets the main form when it is destroyed.
    void Notification(TComponent* component, TOperation operation) override;

private:
    void AdoptForm(TForm* form);  // reads its layout, or destroys it and rethrows
    bool Idle();                  // runs OnIdle; true when it left Done set
    bool ProcessOneMessage();     // false when the queue was empty
    void ShowCurrentException();  // ShowException for whatever is being handled
    void ReportOrLeave();         // the same, or EDisplayLost when the display is gone

    std::unique_ptr<vcl::WindowSystem> window_system_;
    std::string title_;
    TForm* main_form_ = nullptr;
    bool terminated_ = false;
};

/// The global application; null when none exists.
extern SCANPANE_API TApplication* Application;

/// The program's run time: makes sure descriptors 0, 1 and 2 are open, creates the
/// global Application (titled after the program), runs body, and reports an exception
/// that leaves it through the last-chance handler: an error box, then exit code 1 (a
/// lost display is reported as that loss, whatever was raised). Destroys the
/// Application, and so its forms, at the end. Returns the program's exit code.
SCANPANE_API int RunProgram(const std::function<void()>& body);

/// Makes app the global Application for the scope's lifetime (tests).
class SCANPANE_API ApplicationScope {
public:
    /// Makes `app` (which may be null) the global Application.
    explicit ApplicationScope(TApplication* app);
    /// Puts back the Application there was before.
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    TApplication* previous_;
};

}  // namespace vcl
