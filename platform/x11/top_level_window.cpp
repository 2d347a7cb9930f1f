#include "x11/top_level_window.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace vcl {

X11Atoms X11Atoms::Intern(Display* display)
{
    char* names[] = {
        const_cast<char*>("WM_PROTOCOLS"),
        const_cast<char*>("WM_DELETE_WINDOW"),
        const_cast<char*>("UTF8_STRING"),
        const_cast<char*>("_NET_WM_NAME"),
        const_cast<char*>("_NET_WM_WINDOW_TYPE"),
        const_cast<char*>("_NET_WM_WINDOW_TYPE_DIALOG"),
        const_cast<char*>("_NET_WM_STATE"),
        const_cast<char*>("_NET_WM_STATE_MODAL"),
        const_cast<char*>("WM_STATE"),
    };
    constexpr int count = sizeof names / sizeof names[0];
    Atom atoms[count] = {};
    XInternAtoms(display, names, count, False, atoms);
    X11Atoms result;
    result.wm_protocols = atoms[0];
    result.wm_delete_window = atoms[1];
    result.utf8_string = atoms[2];
    result.net_wm_name = atoms[3];
    result.net_wm_window_type = atoms[4];
    result.net_wm_window_type_dialog = atoms[5];
    result.net_wm_state = atoms[6];
    result.net_wm_state_modal = atoms[7];
    result.wm_state = atoms[8];
    return result;
}

X11TopLevelWindow::X11TopLevelWindow(std::shared_ptr<x11::Connection> connection, Window window)
    : connection_(std::move(connection)), window_(window)
{}

X11TopLevelWindow::~X11TopLevelWindow() { Destroy(); }

X11TopLevelWindow::X11TopLevelWindow(X11TopLevelWindow&& other) noexcept
    : connection_(std::move(other.connection_)), window_(std::exchange(other.window_, 0))
{}

X11TopLevelWindow& X11TopLevelWindow::operator=(X11TopLevelWindow&& other) noexcept
{
    if (this != &other) {
        Destroy();
        connection_ = std::move(other.connection_);
        window_ = std::exchange(other.window_, 0);
    }
    return *this;
}

void X11TopLevelWindow::Destroy()
{
    if (live()) {
        XDestroyWindow(connection_->display(), window_);
        XFlush(connection_->display());
    }
    window_ = 0;
}

X11TopLevelWindow X11TopLevelWindow::Create(std::shared_ptr<x11::Connection> connection, int x, int y, unsigned width,
                                            unsigned height, unsigned long value_mask, XSetWindowAttributes& attributes,
                                            unsigned window_class)
{
    if (connection->broken()) return {};
    Display* display = connection->display();
    x11::ErrorTrap trap(display);
    Window window = XCreateWindow(display, connection->root(), x, y, width, height, 0, CopyFromParent, window_class,
                                  CopyFromParent, value_mask, &attributes);
    if (trap.Sync() != Success || window == 0) {
        if (window != 0 && !connection->broken()) {
            XDestroyWindow(display, window);
            trap.Sync();
        }
        return {};
    }
    return X11TopLevelWindow(std::move(connection), window);
}

bool IsAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

void X11TopLevelWindow::SetTitle(const X11Atoms& atoms, const std::string& title)
{
    if (!live()) return;
    Display* display = connection_->display();
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    XChangeProperty(display, window_, XA_WM_NAME, IsAscii(title) ? XA_STRING : atoms.utf8_string, 8, PropModeReplace,
                    bytes, length);
    XChangeProperty(display, window_, atoms.net_wm_name, atoms.utf8_string, 8, PropModeReplace, bytes, length);
}

void X11TopLevelWindow::SetStandardProperties(const X11Atoms& atoms)
{
    if (!live()) return;
    Display* display = connection_->display();

    std::string name = program_invocation_short_name;
    std::string class_name = name;
    if (!class_name.empty() && class_name[0] >= 'a' && class_name[0] <= 'z')
        class_name[0] = static_cast<char>(class_name[0] - 'a' + 'A');
    XClassHint class_hint;
    class_hint.res_name = name.data();
    class_hint.res_class = class_name.data();
    XSetClassHint(display, window_, &class_hint);

    Atom protocols[] = {atoms.wm_delete_window};
    XSetWMProtocols(display, window_, protocols, 1);

    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display, window_, &wm_hints);
}

void X11TopLevelWindow::SetPositionHints(int x, int y, unsigned width, unsigned height, bool fixed_size)
{
    if (!live()) return;
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    hints.win_gravity = NorthWestGravity;
    if (fixed_size) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = static_cast<int>(width);
        hints.min_height = hints.max_height = static_cast<int>(height);
    }
    XSetWMNormalHints(connection_->display(), window_, &hints);
}

}  // namespace vcl
