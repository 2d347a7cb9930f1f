/*
 * Gathers the facts behind the choice between root and windows: a setting parsed from text, a
 * probe of the server, and a watch on the compositing manager's selection. The first two are plain
 * functions that keep no state. The watch reads the selection's owner once when built, and after
 * that only HandleEvent changes its answer.
 */
#include "x11/present_choice.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string_view>

namespace ddraw {

std::optional<X11Present> ParsePresentSetting(const char* value)
{
    // Null has to be caught first, because a string_view cannot be built from it.
    if (value == nullptr) return X11Present::Auto;
    const std::string_view text(value);
    if (text.empty() || text == "auto") return X11Present::Auto;
    if (text == "root") return X11Present::Root;
    if (text == "window") return X11Present::Window;
    // The match is exact, so "Root" ends here too, and a mistyped value stays distinct from an
    // unset one.
    return std::nullopt;
}

std::string PresentSettingError(const char* value)
{
    return std::string(kPresentVariable) + "=\"" + (value != nullptr ? value : "") +
           "\" is not a way to present the screen: use root, window or auto (the default)";
}

bool ServerIsXWayland(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) return true;

    int major = 0;
    int minor = 0;
    // XRRGetScreenResourcesCurrent needs RandR 1.3, so a server with 1.2 stops here while 1.3 and
    // 2.0 go on.
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) || major < 1 ||
        (major == 1 && minor < 3))
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    bool xwayland = false;
    for (int i = 0; i < resources->noutput && !xwayland; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i])) {
            // Only the first eight characters are compared, so any output number after the prefix
            // matches.
            xwayland = output->name != nullptr && std::strncmp(output->name, "XWAYLAND", 8) == 0;
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(resources);
    return xwayland;
}

CompositorWatch::CompositorWatch(x11::Connection& connection) : connection_(connection)
{
    Display* display = connection_.display();
    const std::string name = "_NET_WM_CM_S" + std::to_string(connection_.screen());
    // For screen 0 the name is _NET_WM_CM_S0. False makes the server create the atom if it does
    // not exist yet, so a manager started later is still recognised.
    selection_ = XInternAtom(display, name.c_str(), False);
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XFixesQueryExtension(display, &event_base_, &error_base) && XFixesQueryVersion(display, &major, &minor) &&
        major >= 1) {
        // Asked for before the owner is read, so no change falls between the two.
        XFixesSelectSelectionInput(display, connection_.root(), selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        connection_.AddListener(this);
    } else {
        // The extension query may have filled in the base although the version fell short; -1
        // makes HandleEvent turn every event away.
        event_base_ = -1;
    }
    running_ = XGetSelectionOwner(display, selection_) != None;
}

CompositorWatch::~CompositorWatch()
{
    // The selection input stays: another device on the connection may be watching too.
    connection_.RemoveListener(this);
}

bool CompositorWatch::HandleEvent(const XEvent& event)
{
    // The server picks the extension's first event number at run time, so the type is compared
    // relative to that base.
    if (event_base_ < 0 || event.type != event_base_ + XFixesSelectionNotify) return false;
    XFixesSelectionNotifyEvent notify;
    static_assert(sizeof notify <= sizeof event);
    std::memcpy(&notify, &event, sizeof notify);
    // Losing the owner, its window or its client all give false; news of another selection or
    // window leaves the answer alone.
    if (notify.selection == selection_ && notify.window == connection_.root())
        running_ = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
    // Other watches on the connection want the same event.
    return false;
}

}  // namespace ddraw
