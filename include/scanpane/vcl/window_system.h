#pragma once
// The seam between the class library and a window system: X11 (a real display) or
// headless (no display; tests drive its queue). One small interface, two files.
#include "scanpane/export.h"
#include <functional>
#include <memory>
#include <string>

#include "scanpane/kernel/types.h"

namespace vcl {

using namespace kernel;

// What a form window reports back to its form.
class SCANPANE_API FormWindowClient {
public:
    virtual ~FormWindowClient() = default;
    virtual void WindowResized(Integer client_width, Integer client_height) = 0;
    virtual void WindowCloseRequested() = 0;
};

// Outer-size minus client-size of a form window: the fixed frame metrics with which
// a stored outer size becomes a client size (374 x 297 outside is 366 x 270 inside).
constexpr Integer kFrameWidth = 8;
constexpr Integer kFrameHeight = 27;

class SCANPANE_API FormWindow {
public:
    virtual ~FormWindow() = default;
    virtual HWND Handle() const = 0;
    // left/top: where the window's frame goes; the client size follows the form's.
    virtual void SetBounds(Integer left, Integer top, Integer client_width, Integer client_height) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Screen position of the client area's top-left pixel.
    virtual POINT ClientOrigin() const = 0;
    // True while the window is on the screen where ClientOrigin says: shown, not
    // minimised, and placed by whatever decides where windows go.
    virtual bool Viewable() const = 0;
};

class SCANPANE_API WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The application's own hidden window; 0 when the system has none.
    virtual HWND ApplicationHandle() const = 0;
    virtual std::unique_ptr<FormWindow> CreateFormWindow(FormWindowClient& client) = 0;

    // Handles one pending message; false when the queue was empty.
    virtual bool ProcessMessage() = 0;
    // Blocks until a message is pending.
    virtual void WaitMessage() = 0;
    // Raises EDisplayLost once the display is gone; so do ProcessMessage and
    // WaitMessage then, at every call.
    virtual void CheckDisplay() {}

    // A modal error box; returns once the user dismisses it.
    virtual void ShowErrorBox(const std::string& title, const std::string& message) = 0;
};

// X11 when a display can be opened, else headless.
SCANPANE_API std::unique_ptr<WindowSystem> OpenDefaultWindowSystem();

}  // namespace vcl
