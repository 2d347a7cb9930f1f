// The headless window system: windows that only remember, a queue that tests fill.
#include "virtual/window_system.h"

#include <algorithm>

#include "scanpane/vcl/exception.h"

namespace vcl {

struct HeadlessFormWindow::Registry {
    std::vector<HeadlessFormWindow*> windows;  // oldest first
    // Handles only count up and are not reused, so the handle of a destroyed window finds nothing
    // instead of a newer window. The first window gets 0x2000, the second 0x2001, both clear of
    // the default application handle 0x1000.
    HWND next_handle = 0x2000;
};

// The registry holds plain pointers and owns no window: each one enters itself here and takes
// itself out in its destructor. The shared pointer lets a window outlive the window system and
// still find the list to leave.
HeadlessFormWindow::HeadlessFormWindow(std::shared_ptr<Registry> registry, HWND handle, FormWindowClient& client)
    : registry_(std::move(registry)), handle_(handle), client_(client)
{
    registry_->windows.push_back(this);
}

HeadlessFormWindow::~HeadlessFormWindow()
{
    auto& windows = registry_->windows;
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void HeadlessFormWindow::SetBounds(Integer left, Integer top, Integer client_width, Integer client_height)
{
    left_ = left;
    top_ = top;
    client_width_ = client_width;
    client_height_ = client_height;
}

HeadlessWindowSystem::HeadlessWindowSystem() : registry_(std::make_shared<HeadlessFormWindow::Registry>()) {}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

std::unique_ptr<FormWindow> HeadlessWindowSystem::CreateFormWindow(FormWindowClient& client)
{
    HWND handle = registry_->next_handle++;
    return std::unique_ptr<FormWindow>(new HeadlessFormWindow(registry_, handle, client));
}

bool HeadlessWindowSystem::ProcessMessage()
{
    if (queue_.empty()) return false;
    // The message leaves the queue before it runs. If it throws it is not run again, and if it
    // calls ProcessMessage itself, that call gets the next message and not this one.
    std::function<void()> message = std::move(queue_.front());
    queue_.pop_front();
    message();
    return true;
}

void HeadlessWindowSystem::WaitMessage()
{
    ++wait_count_;
    if (queue_.empty() && wait_hook_) wait_hook_();
    // This second look catches a message the hook has just posted. Without it, a hook that
    // supplied work would still see every window asked to close.
    if (!queue_.empty()) return;
    std::vector<HWND> handles;
    for (HeadlessFormWindow* w : registry_->windows) handles.push_back(w->Handle());
    if (handles.empty())
        throw Exception("Headless message queue is empty and has no window to close: the wait would never end");
    // A close may destroy windows: look each one up again.
    for (HWND handle : handles)
        if (HeadlessFormWindow* w = FindWindow(handle)) w->Client().WindowCloseRequested();
}

void HeadlessWindowSystem::ShowErrorBox(const std::string& title, const std::string& message)
{
    error_boxes_.push_back(ErrorBox{title, message});
}

std::vector<HeadlessFormWindow*> HeadlessWindowSystem::Windows() const { return registry_->windows; }

HeadlessFormWindow* HeadlessWindowSystem::FindWindow(HWND handle) const
{
    for (HeadlessFormWindow* w : registry_->windows)
        if (w->Handle() == handle) return w;
    return nullptr;
}

HeadlessFormWindow& HeadlessWindowSystem::Window(HWND handle) const
{
    HeadlessFormWindow* w = FindWindow(handle);
    if (w == nullptr) throw Exception("Headless window system has no window " + std::to_string(handle));
    return *w;
}

void HeadlessWindowSystem::SimulateResize(HWND window, Integer client_width, Integer client_height)
{
    HeadlessFormWindow& w = Window(window);
    w.client_width_ = client_width;
    w.client_height_ = client_height;
    // The new size is stored first, so a form that reads ClientWidth or ClientHeight while
    // handling the call already sees it.
    w.Client().WindowResized(client_width, client_height);
}

// Only the stored position changes and the form is not called. It sees the move the next time it
// asks for ClientOrigin.
void HeadlessWindowSystem::SimulateMove(HWND window, Integer left, Integer top)
{
    HeadlessFormWindow& w = Window(window);
    w.left_ = left;
    w.top_ = top;
}

void HeadlessWindowSystem::SimulateClose(HWND window) { Window(window).Client().WindowCloseRequested(); }

void HeadlessWindowSystem::SimulateMinimize(HWND window) { Window(window).minimized_ = true; }

void HeadlessWindowSystem::SimulateRestore(HWND window) { Window(window).minimized_ = false; }

std::unique_ptr<HeadlessWindowSystem> MakeHeadlessWindowSystem() { return std::make_unique<HeadlessWindowSystem>(); }

}  // namespace vcl
