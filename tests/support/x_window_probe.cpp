// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include "support/x_window_probe.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace testsupport {
namespace {

// Xlib's error handler is process-wide. Errors on a probe's own connection (asking
// about a window that just went away) are expected and ignored; all others go on to
// whichever handler was there before.
std::mutex probes_mutex;
// The open probes' connections, guarded by probes_mutex. The error handler tells a probe's errors
// from others by looking its display up here.
std::vector<Display*> probe_displays;
// Stays null until the first probe installs the handler.
XErrorHandler previous_handler = nullptr;

int ProbeErrorHandler(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard<std::mutex> lock(probes_mutex);
        if (std::find(probe_displays.begin(), probe_displays.end(), display) != probe_displays.end()) return 0;
    }
    // The lock is already released here, so the earlier handler does not run while the mutex is
    // held.
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

XWindowProbe::XWindowProbe()
{
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        ADD_FAILURE() << "the probe cannot open the X display";
        return;
    }
    std::lock_guard<std::mutex> lock(probes_mutex);
    probe_displays.push_back(display_);
    XErrorHandler current = XSetErrorHandler(ProbeErrorHandler);
    // When a second probe is made, the current handler is already ProbeErrorHandler. Storing that
    // as the previous one would make the handler call itself without end.
    if (current != ProbeErrorHandler) previous_handler = current;
}

XWindowProbe::~XWindowProbe()
{
    if (display_ == nullptr) return;
    // Collects errors of earlier requests while the display is still listed, so they are ignored.
    // It must come before the lock, because the handler takes the same mutex.
    XSync(display_, False);
    std::lock_guard<std::mutex> lock(probes_mutex);
    std::erase(probe_displays, display_);
    XCloseDisplay(display_);
}

// Asks in several round trips, and the window may vanish between them. Failure of either of the
// first two gives nothing, while a failed tree query only leaves parent at 0.
std::optional<XWindowProbe::Geometry> XWindowProbe::GetGeometry(Window window) const
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    Geometry geometry;
    Window child = 0;
    // The attributes hold a position relative to the parent, which may be a window manager's
    // frame. Translating (0, 0) gives the position on the root whatever lies between.
    if (!XTranslateCoordinates(display_, window, root(), 0, 0, &geometry.x, &geometry.y, &child)) return std::nullopt;
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    geometry.map_state = attributes.map_state;
    geometry.window_class = attributes.c_class;
    geometry.depth = attributes.depth;
    Window root_return = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root_return, &geometry.parent, &children, &count) && children != nullptr)
        XFree(children);
    return geometry;
}

bool XWindowProbe::Viewable(Window window) const
{
    auto geometry = GetGeometry(window);
    return geometry && geometry->map_state == IsViewable;
}

// An empty 8-bit property gives an empty string, while an absent one or one of another format
// gives nothing. When the request itself succeeds, type is filled in even if no text is returned.
std::optional<std::string> XWindowProbe::GetText(Window window, const char* property, Atom* type) const
{
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 262144 bytes are read and a longer value is cut
    // there.
    if (XGetWindowProperty(display_, window, AtomNamed(property), 0, 65536, False, AnyPropertyType, &actual_type,
                           &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    if (actual_type != None && format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    if (type != nullptr) *type = actual_type;
    return text;
}

std::vector<unsigned long> XWindowProbe::GetItems(Window window, const char* property) const
{
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // Reads at most 1024 items. An absent property succeeds with format 0 and so ends as an empty
    // vector.
    if (XGetWindowProperty(display_, window, AtomNamed(property), 0, 1024, False, AnyPropertyType, &actual_type,
                           &format, &count, &after, &data) != Success)
        return items;
    if (format == 32) {
        // Xlib hands 32-bit items out as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

std::optional<XSizeHints> XWindowProbe::GetNormalHints(Window window) const
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return std::nullopt;
    return hints;
}

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found by its own name. The server lists children from the bottom of the stack up,
// so the lowest match wins.
Window XWindowProbe::FindByName(const std::string& name) const
{
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root(), &root_return, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        // A child that has gone or has no name yields an empty optional, which equals no string,
        // not even an empty one.
        if (GetText(children[i], "WM_NAME") == name) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The request is flushed but not waited for, so a caller that needs the new geometry has to poll
// for it.
void XWindowProbe::MoveResize(Window window, int x, int y, unsigned width, unsigned height)
{
    XMoveResizeWindow(display_, window, x, y, width, height);
    XFlush(display_);
}

void XWindowProbe::SendSyntheticConfigure(Window window, int x, int y, int width, int height)
{
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.display = display_;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = x;
    event.xconfigure.y = y;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    event.xconfigure.border_width = 0;
    event.xconfigure.above = None;
    event.xconfigure.override_redirect = False;
    // Reaches the clients that selected StructureNotifyMask on this window, marked as sent by
    // another client.
    XSendEvent(display_, window, False, StructureNotifyMask, &event);
    XFlush(display_);
}

void XWindowProbe::SendProtocol(Window window, const char* protocol)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = window;
    event.xclient.message_type = AtomNamed("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(AtomNamed(protocol));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the message to the client that created the window, whatever events
    // it has selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XWindowProbe::SendDeleteWindow(Window window) { SendProtocol(window, "WM_DELETE_WINDOW"); }

// Sends a press without a release and with no modifiers set, so a keysym that needs Shift arrives
// as its key's unshifted press.
void XWindowProbe::SendKey(Window window, KeySym key)
{
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display_;
    event.xkey.window = window;
    event.xkey.root = root();
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.x = 1;
    event.xkey.y = 1;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display_, key);
    XSendEvent(display_, window, False, KeyPressMask, &event);
    XFlush(display_);
}

void XWindowProbe::SendButton(Window window, int type, int x, int y)
{
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display_;
    event.xbutton.window = window;
    event.xbutton.root = root();
    event.xbutton.subwindow = None;
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    // The state tells which buttons were down just before the event: none for the press, button 1
    // for the release.
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.same_screen = True;
    XSendEvent(display_, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    XFlush(display_);
}

void XWindowProbe::SendClick(Window window, int x, int y)
{
    SendButton(window, ButtonPress, x, y);
    SendButton(window, ButtonRelease, x, y);
}

void XWindowProbe::SendNudge(Window window) { SendProtocol(window, "_SCANPANE_TEST_NUDGE"); }

// The rectangle starts at the window's own (0, 0). If the server refuses it, for instance because
// the window is not viewable, the result is empty, so callers should check the size before
// indexing.
std::vector<unsigned long> XWindowProbe::ReadPixels(Window window, int width, int height) const
{
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    const int depth = DefaultDepth(display_, DefaultScreen(display_));
    // Depth 24 gives 0xFFFFFF; from 32 on the whole value is kept.
    const unsigned long mask = depth >= 32 ? ~0ul : (1ul << depth) - 1;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & mask);
    XDestroyImage(image);
    return pixels;
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with a deadline
        // of zero, and a last success after a long sleep still counts.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace testsupport
