#include "x11/connection.h"

#include <errno.h>  // program_invocation_short_name
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

// For the names of the extensions this display knows, as Xlib's own error printer
// finds them. It defines min and max as macros: included after the standard headers.
#include <X11/Xlibint.h>
#undef min
#undef max
#include <X11/Xlib-xcb.h>

namespace x11 {
namespace {

// Traps belong to the thread that made them: Xlib reports an error on the thread
// whose request or sync read it.
thread_local ErrorTrap* innermost_trap = nullptr;

std::mutex shared_mutex;
std::weak_ptr<Connection> shared_connection;

// The event loop's last look of a turn that found nothing to read: on which display, and
// before which request. Taken by the turn's next look (UnreadThisTurn).
struct QuietLook {
    Display* display = nullptr;
    unsigned long next_request = 0;
};
thread_local QuietLook quiet_look;

// Where the failed request came from: "request 8" for the core protocol, "MIT-SHM
// request 2" for an extension this display has used. No request to the server.
std::string RequestOrigin(Display* display, const XErrorEvent& error, std::string& key)
{
    key = std::to_string(error.request_code);
    if (error.request_code < 128) return "request " + key;
    for (_XExtension* ext = display->ext_procs; ext != nullptr; ext = ext->next) {
        if (ext->codes.major_opcode == error.request_code && ext->name != nullptr) {
            key = std::string(ext->name) + "." + std::to_string(error.minor_code);
            return std::string(ext->name) + " request " + std::to_string(error.minor_code);
        }
    }
    return "extension request " + key + "." + std::to_string(error.minor_code);
}

// An error nobody trapped: one line on standard error, and the program goes on.
void ReportError(Display* display, const XErrorEvent& error)
{
    char text[256] = {};
    XGetErrorText(display, error.error_code, text, sizeof text);
    std::string key;
    const std::string origin = RequestOrigin(display, error, key);
    char name[128] = {};
    XGetErrorDatabaseText(display, "XRequest", key.c_str(), "", name, sizeof name);
    std::fprintf(stderr, "X error on %s: %s in %s (%s), resource 0x%lx, serial %lu\n", DisplayString(display), text,
                 name[0] != 0 ? name : "a request", origin.c_str(), error.resourceid, error.serial);
}

// A loss that XCB saw first, while it held the socket, leaves Xlib unable to take the
// socket back: its output buffer stays closed, and it would complain on standard error of
// every request still made, the close's own among them, whichever of the two learnt of
// the loss first. The buffer (never under 2048 bytes) is made writable again, so that
// requests are dropped at the next flush, as after a loss that Xlib saw itself.
void ReopenBuffer(Display* display)
{
    if (display->bufmax == display->buffer) {
        display->bufptr = display->buffer;
        display->bufmax = display->buffer + BUFSIZE;
    }
}

// Set while XOpenDisplay runs: a loss then is the connection's before it is anybody's.
bool g_opening = false;

// Xlib's own handler prints its message and exits. An open connection's loss is left to
// its holders, which see broken() (the display's exit handler marks it and returns). A
// server lost inside XOpenDisplay has no such handler yet: Xlib ends the program with
// exit code 1 once this returns, and the program's own line is said here.
int OnLostConnection(Display* display)
{
    if (g_opening)
        std::fprintf(stderr, "%s: lost the connection to the X server %s.\n", program_invocation_short_name,
                     DisplayString(display));
    return 0;
}

}  // namespace

int TrapHandler(Display* display, XErrorEvent* error)
{
    for (ErrorTrap* trap = innermost_trap; trap != nullptr; trap = trap->previous_) {
        if (trap->display_ == display && error->serial >= trap->first_request_) {
            if (trap->error_ == Success) {
                trap->error_ = error->error_code;
                trap->resource_ = error->resourceid;
            }
            return 0;
        }
    }
    ReportError(display, *error);
    return 0;
}

bool Connection::Opened()
{
    std::lock_guard<std::mutex> lock(shared_mutex);
    return !shared_connection.expired();
}

std::shared_ptr<Connection> Connection::Shared()
{
    std::lock_guard<std::mutex> lock(shared_mutex);
    if (auto connection = shared_connection.lock()) return connection;
    // Process-wide, and before the open: a server may die during the handshake.
    // xcb writes without MSG_NOSIGNAL, so a write to a server that has gone would end
    // the program by SIGPIPE before anything could say why; where the program left the
    // signal at its default, the write fails instead and the loss is reported.
    struct sigaction pipe {};
    if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && (pipe.sa_flags & SA_SIGINFO) == 0 && pipe.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    XSetErrorHandler(TrapHandler);
    XSetIOErrorHandler(OnLostConnection);
    g_opening = true;
    Display* display = XOpenDisplay(nullptr);
    g_opening = false;
    if (display == nullptr) return nullptr;
    std::shared_ptr<Connection> connection(new Connection(display, DisplayString(display)));
    shared_connection = connection;
    return connection;
}

Connection::Connection(Display* display, std::string name)
    : display_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, DefaultScreen(display))),
      name_(std::move(name))
{
    // Set again in case someone replaced them during the open.
    XSetErrorHandler(TrapHandler);
    XSetIOErrorHandler(OnLostConnection);
    XSetIOErrorExitHandler(display_, &Connection::OnConnectionLost, this);
}

Connection::~Connection() { XCloseDisplay(display_); }

void Connection::OnConnectionLost(Display* display, void* connection)
{
    // Returning instead of exiting leaves the display marked dead: Xlib makes every
    // later call on it a no-op, and the holders see broken().
    static_cast<Connection*>(connection)->broken_ = true;
    ReopenBuffer(display);
}

bool Connection::broken() const
{
    if (!broken_ && Gone(display_)) {
        broken_ = true;
        XPending(display_);  // Xlib is told: its later calls become no-ops
        ReopenBuffer(display_);
    }
    return broken_;
}

bool Gone(Display* display)
{
    return (display->flags & XlibDisplayIOError) != 0 || xcb_connection_has_error(XGetXCBConnection(display)) != 0;
}

bool Unread(Display* display)
{
    if (Gone(display)) return false;
    // A request Xlib has not seen answered may have been answered to XCB, whose read then
    // kept the events before the answer in its own queue.
    if (LastKnownRequestProcessed(display) != NextRequest(display) - 1) return true;
    pollfd socket{ConnectionNumber(display), POLLIN, 0};
    return poll(&socket, 1, 0) != 0;
}

bool UnreadAtTurn(Display* display)
{
    const bool unread = Unread(display);
    quiet_look = unread || Gone(display) ? QuietLook{} : QuietLook{display, NextRequest(display)};
    return unread;
}

bool UnreadThisTurn(Display* display)
{
    const QuietLook look = std::exchange(quiet_look, QuietLook{});
    if (look.display == display && look.next_request == NextRequest(display) && XQLength(display) == 0 &&
        !Gone(display))
        return false;
    return Unread(display);
}

void ReadEvents(Display* display)
{
    if (Gone(display)) return;
    LockDisplay(display);
    _XEventsQueued(display, QueuedAfterReading);
    UnlockDisplay(display);
}

bool TakeQueuedEvent(Display* display, XEvent& event, Bool (*predicate)(Display*, XEvent*, XPointer), XPointer arg)
{
    LockDisplay(display);
    _XQEvent* previous = nullptr;
    for (_XQEvent* queued = display->head; queued != nullptr; previous = queued, queued = queued->next) {
        if (predicate(display, &queued->event, arg)) {
            event = queued->event;
            _XDeq(display, previous, queued);
            UnlockDisplay(display);
            return true;
        }
    }
    UnlockDisplay(display);
    return false;
}

void Connection::AddListener(EventListener* listener)
{
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void Connection::RemoveListener(EventListener* listener) { std::erase(listeners_, listener); }

bool Connection::Dispatch(const XEvent& event)
{
    // A listener may add or remove listeners (itself included) while it handles the
    // event; only those still registered are offered it.
    const std::vector<EventListener*> offered = listeners_;
    for (EventListener* listener : offered) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        if (listener->HandleEvent(event)) return true;
    }
    return false;
}

ErrorTrap::ErrorTrap(Display* display)
    : display_(display), previous_(innermost_trap), first_request_(NextRequest(display))
{
    innermost_trap = this;
}

ErrorTrap::~ErrorTrap()
{
    // Errors of requests made under the trap must not reach the one outside it.
    if (Outstanding() && !Gone(display_)) XSync(display_, False);
    innermost_trap = previous_;
}

// Whether a request made under the trap is still unanswered. Once the server has answered
// the last one, every error before it has been read: a round trip would learn nothing.
bool ErrorTrap::Outstanding() const
{
    const unsigned long answered = LastKnownRequestProcessed(display_);
    return std::max(answered + 1, first_request_) < NextRequest(display_);
}

int ErrorTrap::Sync()
{
    if (Outstanding() && !Gone(display_)) XSync(display_, False);
    return error_;
}

}  // namespace x11
