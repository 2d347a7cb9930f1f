#pragma once
// The process's one connection to the X server, shared by the window system and the
// display driver. X errors never end the program: they are trapped and reported to
// whoever made the request, and a lost connection is marked broken, not fatal.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "x11/program_windows.h"

namespace x11 {

// Sees every event the class library's loop takes from the queue.
class EventListener {
public:
    virtual ~EventListener() = default;
    // True when the event was this listener's and nobody else should see it.
    virtual bool HandleEvent(const XEvent& event) = 0;
};

class Connection {
public:
    // The open connection, opening DISPLAY on first use; null when it cannot be opened.
    // Holders keep it open; it closes when the last holder lets go.
    static std::shared_ptr<Connection> Shared();
    // Whether the shared connection is open (something holds it), without opening it.
    static bool Opened();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    int screen() const { return screen_; }
    Window root() const { return root_; }
    const std::string& name() const { return name_; }
    bool broken() const;

    void AddListener(EventListener* listener);
    void RemoveListener(EventListener* listener);
    // Offers the event to the listeners; true when one took it.
    bool Dispatch(const XEvent& event);

    // The program's top-level windows on this connection: kept by the window system,
    // read by the display driver.
    ProgramWindows& windows() { return windows_; }
    const ProgramWindows& windows() const { return windows_; }

private:
    Connection(Display* display, std::string name);
    static void OnConnectionLost(Display* display, void* connection);

    Display* display_;
    int screen_;
    Window root_;
    std::string name_;
    std::vector<EventListener*> listeners_;
    ProgramWindows windows_;
    mutable bool broken_ = false;
};

// Whether the display's connection is gone: Xlib has seen its loss, or a request sent
// beneath Xlib (through XCB) has. Nothing more is worth sending on a gone display.
bool Gone(Display* display);

// Whether the server may have sent what Xlib has not read into its queue: data waiting on
// the socket, or replies to requests sent beneath Xlib that XCB read with events before
// them. False right after a sync that nothing followed, with nothing come since: a read
// would find nothing (and costs Xlib two reads when it does).
bool Unread(Display* display);

// Unread, at the event loop's look at the start of a turn, which the turn's next look
// (a lock's, right after) can then spare: one poll a turn where nothing came.
bool UnreadAtTurn(Display* display);
// Unread, answered without a poll by the turn's look when that found nothing and no
// request has been made since; once, so that a program that locks on without looping
// still polls every other look. Only for a look that is right by what has arrived at
// the last answered request, as the damage tracker's is: what comes meanwhile is read
// at the next one.
bool UnreadThisTurn(Display* display);

// Reads what the server has sent into Xlib's queue without waiting, whatever the queue
// holds already: XEventsQueued reads nothing while it holds any event.
void ReadEvents(Display* display);

// The first event of the queue that `predicate` accepts, taken out of it, as XCheckIfEvent
// takes it, but without reading the connection or flushing: only what Xlib has already
// read is looked at. False when none of the queue is accepted.
bool TakeQueuedEvent(Display* display, XEvent& event, Bool (*predicate)(Display*, XEvent*, XPointer), XPointer arg);

// Traps X errors on a display from construction to destruction. Sync() waits for the
// server to answer every request made under the trap (no round trip when it has, or
// when none was made) and returns the first error code seen (Success when none). Traps
// nest; the innermost one sees the errors.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    int Sync();
    int error() const { return error_; }
    // The resource that the first error named (its XID), 0 when none came.
    XID resource() const { return resource_; }

private:
    friend int TrapHandler(Display*, XErrorEvent*);
    bool Outstanding() const;
    Display* display_;
    ErrorTrap* previous_;
    unsigned long first_request_;  // serial of the first request made under the trap
    int error_ = 0;
    XID resource_ = 0;
};

}  // namespace x11
