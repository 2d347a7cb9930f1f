#pragma once
// Top-level X windows of the class library (forms and error boxes): an owning handle
// and the window-manager properties they share (title, class, protocols, hints).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

#include "x11/connection.h"

namespace vcl {

// The atoms the window-manager conversation needs, interned in one round trip.
struct X11Atoms {
    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Atom utf8_string = 0;
    Atom net_wm_name = 0;
    Atom net_wm_window_type = 0;
    Atom net_wm_window_type_dialog = 0;
    Atom net_wm_state = 0;
    Atom net_wm_state_modal = 0;
    Atom wm_state = 0;

    static X11Atoms Intern(Display* display);
};

// Owns one window on the shared connection; destroys it unless the connection is gone.
class X11TopLevelWindow {
public:
    X11TopLevelWindow() = default;
    X11TopLevelWindow(std::shared_ptr<x11::Connection> connection, Window window);
    ~X11TopLevelWindow();
    X11TopLevelWindow(X11TopLevelWindow&& other) noexcept;
    X11TopLevelWindow& operator=(X11TopLevelWindow&& other) noexcept;

    // Creates a child of the root (InputOutput on the default visual, or InputOnly).
    // Null, with no error left behind, when the server refuses.
    static X11TopLevelWindow Create(std::shared_ptr<x11::Connection> connection, int x, int y, unsigned width,
                                    unsigned height, unsigned long value_mask, XSetWindowAttributes& attributes,
                                    unsigned window_class = InputOutput);

    Window id() const { return window_; }
    explicit operator bool() const { return window_ != 0; }
    Display* display() const { return connection_->display(); }
    const std::shared_ptr<x11::Connection>& connection() const { return connection_; }
    // False once the connection broke: then no request may be made.
    bool live() const { return window_ != 0 && !connection_->broken(); }
    // The window is gone already (another client destroyed it): nothing is sent for it
    // any more, and the handle is empty.
    void Forget() { window_ = 0; }

    // WM_NAME (STRING when plain ASCII, else UTF8_STRING) and _NET_WM_NAME (UTF-8).
    void SetTitle(const X11Atoms& atoms, const std::string& title);
    // WM_CLASS from the program's name, WM_PROTOCOLS with WM_DELETE_WINDOW, WM_HINTS
    // asking for input in the normal state.
    void SetStandardProperties(const X11Atoms& atoms);
    // WM_NORMAL_HINTS: a position the user chose (the window manager puts the frame's
    // top-left corner there) and the size; fixed_size pins the minimum and maximum.
    void SetPositionHints(int x, int y, unsigned width, unsigned height, bool fixed_size);

private:
    void Destroy();

    std::shared_ptr<x11::Connection> connection_;
    Window window_ = 0;
};

// True when the bytes are plain 7-bit ASCII (valid as the STRING encoding as they are).
bool IsAscii(const std::string& text);

}  // namespace vcl
