#pragma once
// The headless window system: forms exist without windows, error boxes are recorded
// (the application writes their text to standard error), and tests drive the message
// queue by posting messages.
//
// Nothing arrives in a headless queue unless posted, so a wait on an empty queue can
// never end by itself. Instead the headless "user" then closes every window, oldest
// first, as if it had nothing more to do: closing the main form ends Application's Run
// cleanly. A wait hook lets a test step in first (post the next message, count waits).
// Everything here belongs to the main thread; Post is not for other threads.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scanpane/vcl/window_system.h"

namespace vcl {

// A form's window on a screen that does not exist: it keeps what the form asked for.
// There is no frame, so the client area's origin is where the form put its window.
class HeadlessFormWindow : public FormWindow {
public:
    ~HeadlessFormWindow() override;

    HWND Handle() const override { return handle_; }
    void SetBounds(Integer left, Integer top, Integer client_width, Integer client_height) override;
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    POINT ClientOrigin() const override { return POINT{left_, top_}; }
    // Shown or not, a headless window is viewable unless a test minimised it.
    bool Viewable() const override { return !minimized_; }

    Integer Left() const { return left_; }
    Integer Top() const { return top_; }
    Integer ClientWidth() const { return client_width_; }
    Integer ClientHeight() const { return client_height_; }
    const std::string& Caption() const { return caption_; }
    bool Visible() const { return visible_; }
    FormWindowClient& Client() const { return client_; }

private:
    friend class HeadlessWindowSystem;
    struct Registry;
    HeadlessFormWindow(std::shared_ptr<Registry> registry, HWND handle, FormWindowClient& client);

    std::shared_ptr<Registry> registry_;  // kept alive by its windows
    HWND handle_;
    FormWindowClient& client_;
    Integer left_ = 0;
    Integer top_ = 0;
    Integer client_width_ = 0;
    Integer client_height_ = 0;
    std::string caption_;
    bool visible_ = false;
    bool minimized_ = false;
};

class HeadlessWindowSystem : public WindowSystem {
public:
    static constexpr HWND kDefaultApplicationHandle = 0x1000;

    HeadlessWindowSystem();
    ~HeadlessWindowSystem() override;

    HWND ApplicationHandle() const override { return application_handle_; }
    // 0 stands for a system without an application window.
    void SetApplicationHandle(HWND handle) { application_handle_ = handle; }

    std::unique_ptr<FormWindow> CreateFormWindow(FormWindowClient& client) override;

    // Runs the oldest posted message; false when none is pending. A message that
    // throws is gone from the queue all the same.
    bool ProcessMessage() override;
    // Returns at once when a message is pending. Otherwise runs the wait hook; if the
    // queue is still empty, closes every window. Raises Exception when there is no
    // window to close either, since the wait could then never end.
    void WaitMessage() override;
    // Records the box; TApplication writes the line on standard error.
    void ShowErrorBox(const std::string& title, const std::string& message) override;

    void Post(std::function<void()> message) { queue_.push_back(std::move(message)); }
    std::size_t PendingMessages() const { return queue_.size(); }
    int WaitCount() const { return wait_count_; }
    void SetWaitHook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

    struct ErrorBox {
        std::string Title;
        std::string Message;
        bool operator==(const ErrorBox&) const = default;
    };
    const std::vector<ErrorBox>& ErrorBoxes() const { return error_boxes_; }

    // The live windows, oldest first; null for a handle that names none.
    std::vector<HeadlessFormWindow*> Windows() const;
    HeadlessFormWindow* FindWindow(HWND handle) const;

    // What a user does to a window, reported to its form as a real system would.
    // Raise Exception for a handle that names no window.
    void SimulateResize(HWND window, Integer client_width, Integer client_height);
    void SimulateMove(HWND window, Integer left, Integer top);
    void SimulateClose(HWND window);
    // The user minimises the window, or restores it.
    void SimulateMinimize(HWND window);
    void SimulateRestore(HWND window);

private:
    HeadlessFormWindow& Window(HWND handle) const;

    std::shared_ptr<HeadlessFormWindow::Registry> registry_;
    HWND application_handle_ = kDefaultApplicationHandle;
    std::deque<std::function<void()>> queue_;
    std::function<void()> wait_hook_;
    int wait_count_ = 0;
    std::vector<ErrorBox> error_boxes_;
};

std::unique_ptr<HeadlessWindowSystem> MakeHeadlessWindowSystem();

}  // namespace vcl
