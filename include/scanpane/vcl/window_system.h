#pragma once
/// \file
/// The seam between the class library and a window system: Wayland, X11 (a real
/// display) or headless (no display; tests drive its queue). One small interface, one
/// implementation a system.
#include "scanpane/export.h"
#include <functional>
#include <memory>
#include <string>

#include "scanpane/kernel/types.h"

namespace vcl {

using namespace kernel;

/// What a form window reports back to its form.
class SCANPANE_API FormWindowClient {
public:
    virtual ~FormWindowClient() = default;
    /// The window's client area now has this size (the user or a tiling manager resized it).
    virtual void WindowResized(Integer client_width, Integer client_height) = 0;
    /// The user asked to close the window.
    virtual void WindowCloseRequested() = 0;
};

/// \name Frame metrics
/// Outer size minus client size of a form window: the fixed frame metrics with which
/// a stored outer size becomes a client size (374 x 297 outside is 366 x 270 inside).
///@{
constexpr Integer kFrameWidth = 8;    ///< Outer width minus client width.
constexpr Integer kFrameHeight = 27;  ///< Outer height minus client height.
///@}

/// A form's window on the window system.
class SCANPANE_API FormWindow {
public:
    virtual ~FormWindow() = default;
    /// The window's handle, non-zero.
    virtual HWND Handle() const = 0;
    /// Where the window's frame goes (`left`, `top`) and the client area's size.
    virtual void SetBounds(Integer left, Integer top, Integer client_width, Integer client_height) = 0;
    /// The window's title.
    virtual void SetCaption(const std::string& caption) = 0;
    /// Puts the window on the screen.
    virtual void Show() = 0;
    /// Takes the window off the screen.
    virtual void Hide() = 0;
    /// Screen position of the client area's top-left pixel.
    virtual POINT ClientOrigin() const = 0;
    /// True while the window is on the screen where ClientOrigin says: shown, not
    /// minimised, and placed by whatever decides where windows go. On Wayland, false
    /// too while the compositor has not yet shown the window's last frame.
    virtual bool Viewable() const = 0;
};

/// A window system: the program's windows, its message queue and its error boxes.
class SCANPANE_API WindowSystem {
public:
    virtual ~WindowSystem() = default;

    /// The application's own hidden window; 0 when the system has none.
    virtual HWND ApplicationHandle() const = 0;
    /// A new, hidden window for a form, reporting to `client`.
    virtual std::unique_ptr<FormWindow> CreateFormWindow(FormWindowClient& client) = 0;

    /// Handles one pending message; false when the queue was empty.
    virtual bool ProcessMessage() = 0;
    /// Blocks until a message is pending.
    virtual void WaitMessage() = 0;
    /// Raises EDisplayLost once the display is gone; so do ProcessMessage and
    /// WaitMessage then, at every call.
    virtual void CheckDisplay() {}

    /// A modal error box; returns once the user dismisses it. Lines of `message` are
    /// separated by '\n'.
    virtual void ShowErrorBox(const std::string& title, const std::string& message) = 0;
};

/// The window system SCANPANE_DISPLAY asks for (wayland, x11 or auto, the default: a
/// Wayland compositor when one answers, else the X display), or a headless one when it
/// cannot be reached. Raises EExternalException for any other value of the setting.
SCANPANE_API std::unique_ptr<WindowSystem> OpenDefaultWindowSystem();

}  // namespace vcl
