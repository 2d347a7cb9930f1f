#pragma once
// A second, independent connection to the test's X server: it looks at the windows of
// the client under test and acts on them as a user or a window manager would.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class XWindowProbe {
public:
    // Opens DISPLAY (call UseXvfbDisplay first); fails the test when it cannot.
    XWindowProbe();
    ~XWindowProbe();
    XWindowProbe(const XWindowProbe&) = delete;
    XWindowProbe& operator=(const XWindowProbe&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    Atom AtomNamed(const char* name) const { return XInternAtom(display_, name, False); }

    struct Geometry {
        int x = 0;  // the window's (0, 0) in root coordinates
        int y = 0;
        int width = 0;
        int height = 0;
        int map_state = IsUnmapped;
        int window_class = 0;
        int depth = 0;
        Window parent = 0;
    };
    // Nothing when the window does not exist (any more).
    std::optional<Geometry> GetGeometry(Window window) const;
    bool Viewable(Window window) const;

    // An 8-bit property's bytes and type; nothing when absent.
    std::optional<std::string> GetText(Window window, const char* property, Atom* type = nullptr) const;
    // A 32-bit property's items (atoms, windows).
    std::vector<unsigned long> GetItems(Window window, const char* property) const;
    std::optional<XSizeHints> GetNormalHints(Window window) const;
    // A top-level window (child of the root) whose WM_NAME is name; 0 when none.
    Window FindByName(const std::string& name) const;

    void MoveResize(Window window, int x, int y, unsigned width, unsigned height);
    // What a window manager tells a framed client after moving it: root coordinates.
    void SendSyntheticConfigure(Window window, int x, int y, int width, int height);
    void SendDeleteWindow(Window window);
    void SendProtocol(Window window, const char* protocol);
    void SendKey(Window window, KeySym key);
    void SendButton(Window window, int type, int x, int y);
    void SendClick(Window window, int x, int y);
    // Any harmless event to wake the client up.
    void SendNudge(Window window);

    // Reads the window's pixels; pixel(x, y) masked to the screen's depth.
    std::vector<unsigned long> ReadPixels(Window window, int width, int height) const;

    void Sync() const { XSync(display_, False); }

private:
    Display* display_ = nullptr;
};

// Polls condition every few milliseconds until it holds or the deadline passes.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace testsupport
