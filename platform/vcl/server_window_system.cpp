#include "vcl/server_window_system.h"

#include <utility>

namespace vcl {

bool ServerWindowSystem::ProcessMessage()
{
    CheckDisplay();
    if (QuitRequested() && DeliverQuit()) return true;
    const bool handled = DispatchQueued();
    // Reading or handling may have found the server gone.
    CheckDisplay();
    return handled;
}

void ServerWindowSystem::WaitMessage()
{
    // The user's dismissing a box is news the loop waits for, even when nothing of it is
    // left in the queue (another client destroyed the box).
    if (std::exchange(box_dismissed_, false)) return;
    for (;;) {
        if (QuitRequested() && MainFormClient() != nullptr) return;
        CheckDisplay();
        if (Queued()) return;
        CheckDisplay();
        if (SleepUntilWoken()) return;
    }
}

bool ServerWindowSystem::QuitRequested()
{
    if (signals_.Take()) quit_requested_ = true;
    return quit_requested_;
}

bool ServerWindowSystem::SleepUntilWoken()
{
    const int wake = signals_.WakeFd();
    return Sleep(wake, wake >= 0 ? -1 : QuitSignals::kPollWithoutPipeMs);
}

// A quit request is the main form's close request; it waits for a main form.
bool ServerWindowSystem::DeliverQuit()
{
    FormWindowClient* main = MainFormClient();
    if (main == nullptr) return false;
    quit_requested_ = false;
    main->WindowCloseRequested();
    return true;
}

}  // namespace vcl
