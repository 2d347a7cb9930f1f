// The X11 window system: forms are top-level windows on the shared connection, the
// message queue is the connection's event queue, SIGINT, SIGTERM and SIGHUP ask the
// main form to close, and a lost connection is raised as EDisplayLost.
#include "x11/window_system.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "scanpane/vcl/exception.h"
#include "vcl/server_window_system.h"
#include "x11/error_box.h"
#include "x11/top_level_window.h"
#include "x11/connection.h"
#include "x11/system_colormap.h"

namespace vcl {
namespace {

// The top-left pixel inside a window's border, in its parent's coordinates.
POINT InsideCorner(const XConfigureEvent& configure)
{
    return POINT{configure.x + configure.border_width, configure.y + configure.border_width};
}

class X11FormWindow;

// What the window system and its form windows share. Form windows may outlive the
// window system object (an application destroys its forms after its own members).
struct X11Shared {
    std::shared_ptr<x11::Connection> connection;
    X11Atoms atoms;
    std::vector<X11FormWindow*> forms;  // in creation order: the first is the main form's
    // Set when another client destroyed the main form's window: what it was called.
    std::optional<std::string> main_window_destroyed;
    // The form windows' colormap, made with the first form window.
    std::optional<x11::SystemColormap> colormap;
};

// X sizes are 16-bit and never 0; positions are 16-bit signed.
unsigned ClampSize(Integer size) { return static_cast<unsigned>(std::clamp<Integer>(size, 1, 32767)); }
int ClampPosition(Integer position) { return std::clamp<Integer>(position, -32768, 32767); }

class X11FormWindow final : public FormWindow {
public:
    X11FormWindow(std::shared_ptr<X11Shared> shared, X11TopLevelWindow window, FormWindowClient& client)
        : shared_(std::move(shared)), window_(std::move(window)), client_(client)
    {
        shared_->forms.push_back(this);
        Publish();
    }

    ~X11FormWindow() override
    {
        auto& forms = shared_->forms;
        forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
        shared_->connection->windows().Remove(window_.id());
    }

    HWND Handle() const override { return static_cast<HWND>(window_.id()); }

    void SetBounds(Integer left, Integer top, Integer client_width, Integer client_height) override
    {
        if (!window_.live()) return;
        const int x = ClampPosition(left);
        const int y = ClampPosition(top);
        width_ = ClampSize(client_width);
        height_ = ClampSize(client_height);
        window_.SetPositionHints(x, y, width_, height_, false);
        configure_serial_ = NextRequest(window_.display());
        XMoveResizeWindow(window_.display(), window_.id(), x, y, width_, height_);
        XFlush(window_.display());
        // Unframed, the window is where it was put; a window manager's frame reports
        // the real place later in a ConfigureNotify.
        if (!reparented_) origin_ = POINT{x, y};
        Publish();
    }

    void SetCaption(const std::string& caption) override
    {
        caption_ = caption;
        if (!window_.live()) return;
        window_.SetTitle(shared_->atoms, caption);
        XFlush(window_.display());
    }

    void Show() override
    {
        if (!window_.live()) return;
        XMapRaised(window_.display(), window_.id());
        XFlush(window_.display());
    }

    void Hide() override
    {
        if (!window_.live()) return;
        XWithdrawWindow(window_.display(), window_.id(), shared_->connection->screen());
        XFlush(window_.display());
    }

    POINT ClientOrigin() const override { return origin_; }
    bool Viewable() const override { return mapped_ && placed_ && !iconic_ && !unsettled_; }

    Window id() const { return window_.id(); }
    FormWindowClient& client() const { return client_; }

    // Calls into the client last: the client may destroy this window.
    void HandleEvent(const XEvent& event)
    {
        switch (event.type) {
        case ConfigureNotify: {
            const XConfigureEvent& configure = event.xconfigure;
            if (configure.send_event) {
                // A window manager's word, in root coordinates. Framed, the frame's
                // real place is asked instead: a replayed request may name a place the
                // window never was. Its size is no news: every real resize comes as a
                // real event.
                if (reparented_) QueryOrigin();
                else origin_ = InsideCorner(configure);
                if (mapped_) placed_ = true;
                unsettled_ = false;
                Publish();
                break;
            }
            const unsigned width = static_cast<unsigned>(std::max(configure.width, 1));
            const unsigned height = static_cast<unsigned>(std::max(configure.height, 1));
            if (width != server_width_ || height != server_height_) ++changes_;
            server_width_ = width;
            server_height_ = height;
            border_ = configure.border_width;
            // A real event is relative to the parent, which is the root only while
            // unframed. Framed, the frame may be moving too (weston moves it after
            // this event): its own ConfigureNotify brings that.
            if (!reparented_) {
                origin_ = InsideCorner(configure);
            } else {
                in_frame_ = InsideCorner(configure);
                QueryOrigin();
                // Resized past the screen's edge in its frame: weston moves the frame
                // only afterwards (to the output's corner for full screen), so this
                // place waits for the frame's next move or the manager's word.
                if (server_width_ != width_ || server_height_ != height_) unsettled_ = !OnRoot();
            }
            Publish();
            // Told before the server saw our last SetBounds: the event for that one
            // is still to come, and this old size is nobody's resize.
            if (configure.serial < configure_serial_) break;
            if (server_width_ != width_ || server_height_ != height_) {
                width_ = server_width_;
                height_ = server_height_;
                client_.WindowResized(configure.width, configure.height);
            }
            break;
        }
        case ReparentNotify:
            reparented_ = event.xreparent.parent != shared_->connection->root();
            in_frame_ = POINT{event.xreparent.x + border_, event.xreparent.y + border_};
            WatchFrame(reparented_ ? event.xreparent.parent : 0);
            QueryOrigin();
            Publish();
            break;
        case MapNotify:
            ++changes_;
            unsettled_ = false;
            // Mapped is not yet placed: a window manager may still be moving the frame
            // (openbox slides a restored window in from off the screen), and says so
            // by a synthetic ConfigureNotify, or the window comes into view.
            mapped_ = true;
            placed_ = false;
            QueryOrigin();
            Publish();
            break;
        case VisibilityNotify:
            if (!mapped_) break;
            QueryOrigin();
            // Coming into view is no word on a place left unsettled by a resize: the
            // frame growing around the form changes what is seen of it.
            if (event.xvisibility.state != VisibilityFullyObscured) placed_ = true;
            Publish();
            break;
        case UnmapNotify:
            ++changes_;
            mapped_ = false;
            placed_ = false;
            Publish();
            break;
        case PropertyNotify:
            if (event.xproperty.atom == shared_->atoms.wm_state) {
                iconic_ = event.xproperty.state == PropertyNewValue && ReadIconic();
                Publish();
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == shared_->atoms.wm_protocols && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[0]) == shared_->atoms.wm_delete_window)
                client_.WindowCloseRequested();
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window != window_.id()) break;
            // Another client destroyed it (any client may): nothing of it is left to
            // show, move or destroy. Without the main form's window the program ends.
            shared_->connection->windows().Remove(window_.id());
            window_.Forget();
            mapped_ = false;
            if (!shared_->forms.empty() && shared_->forms.front() == this) shared_->main_window_destroyed = caption_;
            break;
        default:
            break;
        }
    }

    // The window manager's frame around the form (its parent while reparented); 0 when
    // there is none.
    Window frame() const { return frame_; }

    // An event about the frame: its moves move the client area, and not every window
    // manager tells the form (weston's sends no synthetic ConfigureNotify).
    void HandleFrameEvent(const XEvent& event)
    {
        switch (event.type) {
        case ConfigureNotify: {
            const XConfigureEvent& configure = event.xconfigure;
            if (configure.send_event) break;  // the server's word only
            // On the root the event says where the frame is, and no request is needed.
            const POINT before = origin_;
            if (frame_on_root_) {
                const POINT frame = InsideCorner(configure);
                origin_ = POINT{frame.x + in_frame_.x, frame.y + in_frame_.y};
            } else {
                QueryOrigin();
            }
            if (!(origin_ == before)) unsettled_ = false;
            Publish();
            break;
        }
        case ReparentNotify:
            frame_on_root_ = event.xreparent.parent == shared_->connection->root();
            QueryOrigin();
            Publish();
            break;
        case DestroyNotify:
            frame_ = 0;
            frame_on_root_ = false;
            break;
        default:
            break;
        }
    }

private:
    // Follows the moves of the form's new parent, and no longer those of the old one
    // (which may be gone: its errors are trapped). A round trip, once per reparenting.
    void WatchFrame(Window frame)
    {
        if (frame == frame_ || !window_.live()) return;
        Display* display = window_.display();
        x11::ErrorTrap trap(display);
        if (frame_ != 0) XSelectInput(display, frame_, NoEventMask);
        frame_ = frame;
        frame_on_root_ = false;
        if (frame_ == 0) return;
        XSelectInput(display, frame_, StructureNotifyMask);
        // Asked after the selection, so a later reparenting of the frame is an event.
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, frame_, &root, &parent, &children, &count)) {
            frame_on_root_ = parent == shared_->connection->root();
            if (children != nullptr) XFree(children);
        } else {
            frame_ = 0;  // gone already; the form hears of its next parent
        }
    }

    // The client area lies inside the root.
    bool OnRoot() const
    {
        Display* display = window_.display();
        const int screen = shared_->connection->screen();
        return origin_.x >= 0 && origin_.y >= 0 &&
               origin_.x + static_cast<long>(server_width_) <= DisplayWidth(display, screen) &&
               origin_.y + static_cast<long>(server_height_) <= DisplayHeight(display, screen);
    }

    // The server's present answer, one round trip; only where an event cannot say.
    void QueryOrigin()
    {
        if (!window_.live()) return;
        x11::ErrorTrap trap(window_.display());
        int x = 0;
        int y = 0;
        Window child = 0;
        if (XTranslateCoordinates(window_.display(), window_.id(), shared_->connection->root(), 0, 0, &x, &y, &child))
            origin_ = POINT{x, y};
    }

    // WM_STATE as the window manager set it: Iconic while the form is minimised,
    // whether or not the manager also unmaps it.
    bool ReadIconic()
    {
        if (!window_.live()) return false;
        x11::ErrorTrap trap(window_.display());
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom wm_state = shared_->atoms.wm_state;
        bool iconic = false;
        if (XGetWindowProperty(window_.display(), window_.id(), wm_state, 0, 1, False, wm_state, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr && type == wm_state && format == 32 && items >= 1)
            iconic = reinterpret_cast<const unsigned long*>(data)[0] == IconicState;
        if (data != nullptr) XFree(data);
        return iconic;
    }

    // The connection's registry entry follows every change of what the server has.
    void Publish()
    {
        x11::ProgramWindow entry;
        entry.id = window_.id();
        entry.x = origin_.x;
        entry.y = origin_.y;
        entry.width = server_width_;
        entry.height = server_height_;
        entry.viewable = Viewable();
        entry.changes = changes_;
        shared_->connection->windows().Update(entry);
    }

    std::shared_ptr<X11Shared> shared_;
    X11TopLevelWindow window_;
    FormWindowClient& client_;
    std::string caption_;
    POINT origin_{};      // the client area's top-left pixel on the root
    unsigned width_ = 1;  // the client size the server has, or was last asked for
    unsigned height_ = 1;
    unsigned server_width_ = 1;  // as the last real ConfigureNotify had it
    unsigned server_height_ = 1;
    unsigned long configure_serial_ = 0;  // the request of the last SetBounds
    int border_ = 0;                      // the form window's border width
    bool reparented_ = false;
    Window frame_ = 0;            // the parent watched while reparented
    bool frame_on_root_ = false;  // its ConfigureNotify is in root coordinates
    POINT in_frame_{};            // the client area's top-left in the frame, as the last event had it
    std::uint64_t changes_ = 0;   // maps, unmaps and resizes, for the registry
    bool mapped_ = false;
    // Since the last map, the window came into view or its window manager said where it
    // is: origin_ is where the user sees it.
    bool placed_ = false;
    bool iconic_ = false;
    // Resized by its window manager to a place partly off the screen, and not yet moved
    // since nor placed by the manager's word.
    bool unsettled_ = false;
};

class X11WindowSystem final : public ServerWindowSystem {
public:
    X11WindowSystem(std::shared_ptr<X11Shared> shared, X11TopLevelWindow application_window)
        : shared_(std::move(shared)), application_window_(std::move(application_window))
    {}

    HWND ApplicationHandle() const override { return static_cast<HWND>(application_window_.id()); }

    std::unique_ptr<FormWindow> CreateFormWindow(FormWindowClient& client) override
    {
        const auto& connection = shared_->connection;
        // No background: the server must not paint over what the program writes
        // straight to the screen.
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;
        attributes.event_mask = StructureNotifyMask | PropertyChangeMask | VisibilityChangeMask;
        unsigned long value_mask = CWBackPixmap | CWEventMask;
        // On a palette screen the pixels written to the screen are system palette
        // indices: the window shows them through a colormap that has its colours.
        if (!shared_->colormap) shared_->colormap = x11::SystemColormap::Make(connection);
        if (const Colormap colormap = shared_->colormap->WindowColormap(); colormap != None) {
            attributes.colormap = colormap;
            value_mask |= CWColormap;
        }
        X11TopLevelWindow window = X11TopLevelWindow::Create(connection, 0, 0, 1, 1, value_mask, attributes);
        if (!window) throw EExternalException("Cannot create a form window on X display " + connection->name());
        window.SetStandardProperties(shared_->atoms);
        shared_->colormap->PrepareWindow(window.id());
        XFlush(connection->display());
        return std::make_unique<X11FormWindow>(shared_, std::move(window), client);
    }

    void CheckDisplay() override
    {
        const auto& connection = shared_->connection;
        if (connection->broken()) throw EDisplayLost("lost the connection to the X server " + connection->name());
        if (shared_->main_window_destroyed)
            throw EDisplayLost("the window \"" + *shared_->main_window_destroyed +
                               "\" was destroyed by another X client");
    }

    void ShowErrorBox(const std::string& title, const std::string& message) override
    {
        const auto& connection = shared_->connection;
        // Nothing to show it over, and nobody would see it: the report is on standard error.
        if (connection->broken() || shared_->main_window_destroyed) return;
        X11ErrorBox box(connection, shared_->atoms, application_window_.id(), title, message, X11ErrorBox::kFont,
                        shared_->colormap ? &*shared_->colormap : nullptr);
        if (!box) return;
        box.Show();
        // The box gives way when its form's window is taken away too.
        while (!box.dismissed() && !shared_->main_window_destroyed) {
            if (QuitRequested()) return;  // the program is asked to end: the box gives way
            XEvent event;
            if (!TakeEvent(event)) {
                if (connection->broken()) return;
                SleepUntilWoken();
                continue;
            }
            if (connection->Dispatch(event)) continue;
            if (box.HandleEvent(event)) continue;
            HandleFormEvent(event);
        }
        SetBoxDismissed(box.dismissed());
    }

private:
    FormWindowClient* MainFormClient() const override
    {
        return shared_->forms.empty() ? nullptr : &shared_->forms.front()->client();
    }

    bool DispatchQueued() override
    {
        XEvent event;
        if (!TakeEvent(event)) return false;
        if (!shared_->connection->Dispatch(event)) HandleFormEvent(event);
        return true;
    }

    bool Queued() override
    {
        Display* display = shared_->connection->display();
        if (XQLength(display) > 0) return true;
        XFlush(display);
        return XPending(display) > 0;
    }

    // What comes is read by the next look at the queue: nothing is handled here.
    bool Sleep(int wake_fd, int timeout_ms) override
    {
        pollfd fds[2] = {{ConnectionNumber(shared_->connection->display()), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
        return false;
    }

    // One event if one is pending; never blocks, never touches a broken connection.
    bool TakeEvent(XEvent& event)
    {
        const auto& connection = shared_->connection;
        if (connection->broken()) return false;
        Display* display = connection->display();
        // After a sync with nothing since, one poll tells what XPending's reads would
        // (two, where nothing came): every event before the sync's answer is queued.
        if (XQLength(display) == 0 && !x11::UnreadAtTurn(display)) return false;
        if (XPending(display) == 0) return false;
        XNextEvent(display, &event);
        return true;
    }

    void HandleFormEvent(const XEvent& event)
    {
        for (X11FormWindow* form : shared_->forms) {
            if (form->id() == event.xany.window) {
                form->HandleEvent(event);
                return;
            }
            if (form->frame() != 0 && form->frame() == event.xany.window) {
                form->HandleFrameEvent(event);
                return;
            }
        }
    }

    std::shared_ptr<X11Shared> shared_;
    X11TopLevelWindow application_window_;
};

}  // namespace

std::unique_ptr<WindowSystem> OpenX11WindowSystem()
{
    auto connection = x11::Connection::Shared();
    if (!connection || connection->broken()) return nullptr;
    auto shared = std::make_shared<X11Shared>();
    shared->connection = connection;
    shared->atoms = X11Atoms::Intern(connection->display());

    // The application's own window: never mapped, it only has to exist (error boxes
    // are transient for it, and the display library is told about it).
    XSetWindowAttributes attributes{};
    X11TopLevelWindow application_window =
        X11TopLevelWindow::Create(connection, -1, -1, 1, 1, 0, attributes, InputOnly);
    if (!application_window) return nullptr;
    application_window.SetStandardProperties(shared->atoms);
    return std::make_unique<X11WindowSystem>(std::move(shared), std::move(application_window));
}

}  // namespace vcl
