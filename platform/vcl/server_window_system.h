#pragma once
// The message loop of a window system whose messages come from a display server, the
// same on every server: a quit signal becomes the main form's close request,
// ProcessMessage never blocks, WaitMessage sleeps in poll on the connection and the quit
// signals' pipe, and a lost display is raised at every turn. A system says only how it
// handles what is already there, how it sleeps on its connection, and which form is the
// main one.
#include "scanpane/vcl/window_system.h"
#include "vcl/quit_signals.h"

namespace vcl {

class ServerWindowSystem : public WindowSystem {
public:
    bool ProcessMessage() final;
    void WaitMessage() final;

protected:
    // The main form's client (the first form made); null while there is no form.
    virtual FormWindowClient* MainFormClient() const = 0;
    // Handles what is queued or can be read without waiting; false when nothing was.
    virtual bool DispatchQueued() = 0;
    // Sends what is buffered; true when a message is queued, or was handled where the
    // system runs its handlers as it reads. Never blocks.
    virtual bool Queued() = 0;
    // Sleeps until the connection or wake_fd (-1: none) is readable, at most timeout_ms
    // (-1: without end); a signal just ends it. True when it handled what it read.
    virtual bool Sleep(int wake_fd, int timeout_ms) = 0;

    // For a modal loop of the system's own (an error box). True while a quit signal's
    // request waits for a main form to take it.
    bool QuitRequested();
    // Sleep, woken by a quit signal; without the signals' pipe a signal between the last
    // look and the poll could go unseen, so the sleep is short.
    bool SleepUntilWoken();
    // Whether the user dismissed the box: the next WaitMessage returns at once then.
    void SetBoxDismissed(bool dismissed) { box_dismissed_ = dismissed; }

private:
    bool DeliverQuit();

    QuitSignals signals_;
    bool quit_requested_ = false;
    bool box_dismissed_ = false;  // since the loop last waited
};

}  // namespace vcl
