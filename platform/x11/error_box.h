#pragma once
// The X error box: a small dialog window with a message and an OK button, drawn with
// a core font. It handles its own events; whoever shows it runs the modal loop.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "x11/top_level_window.h"
#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/system_colormap.h"

namespace vcl {

class X11ErrorBox {
public:
    static constexpr const char* kFont = "fixed";

    // Creates the box (not yet mapped), centred on the screen and transient for owner
    // (0 for none). Without the font it is still made, only without text. Given the
    // program's own colormap, the box uses it too, so that it looks right while that
    // colormap is installed and does not swap it out when it takes the focus.
    X11ErrorBox(std::shared_ptr<x11::Connection> connection, const X11Atoms& atoms, Window owner,
                const std::string& title, const std::string& message, const char* font_name = kFont,
                const x11::SystemColormap* colormap = nullptr);
    ~X11ErrorBox();
    X11ErrorBox(const X11ErrorBox&) = delete;
    X11ErrorBox& operator=(const X11ErrorBox&) = delete;

    // False when the server refused the window: there is no box to wait for.
    explicit operator bool() const { return static_cast<bool>(window_); }
    Window window() const { return window_.id(); }
    bool has_font() const { return font_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The OK button, in the box's coordinates.
    XRectangle button() const { return button_; }

    void Show();
    // Handles an event of the box's window; false when it belonged to another window.
    bool HandleEvent(const XEvent& event);
    // Enter, Escape, a click on OK or the window manager's close ends the box.
    bool dismissed() const { return dismissed_; }

private:
    // Frees the font's client-side record too, so it runs even on a lost connection
    // (Xlib then drops the request).
    struct FontCloser {
        Display* display = nullptr;
        void operator()(XFontStruct* font) const { XFreeFont(display, font); }
    };

    void Layout(const std::string& message);
    void Draw();
    void DrawText(Window window, GC gc);  // the message and the button's label
    bool InButton(int x, int y) const;

    std::shared_ptr<x11::Connection> connection_;
    X11Atoms atoms_;
    X11TopLevelWindow window_;
    std::unique_ptr<XFontStruct, FontCloser> font_;
    x11::UniqueGC gc_;
    std::vector<std::string> lines_;
    int width_ = 0;
    int height_ = 0;
    XRectangle button_{};
    bool armed_ = false;
    bool focused_ = false;
    bool dismissed_ = false;
};

}  // namespace vcl
