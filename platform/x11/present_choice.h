#pragma once
// How the X11 driver decides between presenting onto the root window and into the
// program's own windows: the SCANPANE_PRESENT setting, whether the server is XWayland
// (which never shows its root window), and whether a compositing manager owns the
// screen's _NET_WM_CM_S<n> selection, followed while the program runs.
#include <optional>
#include <string>

#include "x11/ways.h"
#include "x11/connection.h"

namespace ddraw {

inline constexpr const char* kPresentVariable = "SCANPANE_PRESENT";

// The way a value of SCANPANE_PRESENT names: unset or empty is Auto; nothing for a value
// that names no way.
std::optional<X11Present> ParsePresentSetting(const char* value);
// What the program says when the value names no way.
std::string PresentSettingError(const char* value);

// True when the server is XWayland: it has the XWAYLAND extension, or (older servers) its
// RandR outputs are named XWAYLAND0, XWAYLAND1...
bool ServerIsXWayland(Display* display);

// Whether a compositing manager runs on the connection's screen: read when made, then
// kept up to date from XFixes selection events as the loop dispatches them. Without
// XFixes the answer stays what it was when made.
class CompositorWatch final : private x11::EventListener {
public:
    explicit CompositorWatch(x11::Connection& connection);
    ~CompositorWatch() override;
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

    bool running() const { return running_; }

private:
    bool HandleEvent(const XEvent& event) override;

    x11::Connection& connection_;
    Atom selection_ = None;
    int event_base_ = -1;
    bool running_ = false;
};

}  // namespace ddraw
