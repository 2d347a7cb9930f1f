/*
 * Keeps one Wayland connection for the program, binds the globals it needs and turns the
 * compositor's events into stored state and callbacks. Connection::Shared hands out a single
 * shared object, which Bind fills through two roundtrips before a caller sees it. After that,
 * callers drive it through Wait, DispatchPending, Flush and Roundtrip. The listener tables at the
 * end run inside those calls, updating outputs, focus and keymap and calling the registered inputs
 * and output watchers. A failed read or write marks the connection broken, and from then on these
 * calls return at once.
 */
#include "wayland/connection.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <utility>

#include "wayland/buffer_scale.h"

namespace wayland {
namespace {

// The versions bound are never above those of the interface tables linked: libwayland
// would end the connection at the first event it has no table entry for.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
// wl_compositor 6 gives each surface its preferred buffer scale.
constexpr std::uint32_t kCompositorVersion = WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION;
#else
constexpr std::uint32_t kCompositorVersion = 4;
#endif
// wl_output 4 names each output.
constexpr std::uint32_t kOutputVersion = WL_OUTPUT_NAME_SINCE_VERSION;

std::mutex shared_mutex;
// Weak, so this variable does not keep the connection open: it closes when the last caller lets
// go, and the next call of Shared then connects afresh. Guarded by shared_mutex.
std::weak_ptr<Connection> shared_connection;

// A variable set to an empty string counts as unset, so the callers need only test for null.
const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// libwayland prints a compositor's protocol error to standard error before it marks the
// connection broken: the line is kept for the program's own message instead. Anything
// else it says goes to standard error as before.
std::mutex log_mutex;
// One text for the whole process, because libwayland's log handler is told neither the display nor
// any user data. Guarded by log_mutex; Shared clears it for each new connection and ProtocolError
// reads it.
std::string protocol_error;

void KeepProtocolError(const char* format, va_list arguments)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, arguments);
    // Matches a line such as "wl_surface@7: error 2: bad size", with or without its newline. The
    // whole line has to match, so a message that merely contains such text still goes to standard
    // error. Being static, the expression is compiled only once.
    static const std::regex kError("[A-Za-z_0-9]+@[0-9]+: error -?[0-9]+: .*\n?");
    if (!std::regex_match(line, kError)) {
        std::fputs(line, stderr);
        return;
    }
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::lock_guard<std::mutex> lock(log_mutex);
    protocol_error = std::move(text);
}

// An inherited WAYLAND_SOCKET that libwayland may take: a socket above the standard
// descriptors. libwayland closes what it takes, so a standard one (WAYLAND_SOCKET=2)
// would leave the program without its standard error. Empty when it may, else why not.
std::string CheckInheritedSocket(const char* value)
{
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(value, &end, 10);
    const std::string named = std::string("WAYLAND_SOCKET=") + value;
    // The whole value must be a number: "12abc" stops strtol at the "a", so end does not point at
    // the terminator and the value is refused. The upper bound also keeps the later cast to int
    // from changing the number.
    if (errno != 0 || *end != '\0' || fd < 0 || fd > 65535) return named + " names no descriptor";
    static const char* const kStandard[] = {"standard input", "standard output", "standard error"};
    if (fd <= 2) return named + " names the " + kStandard[fd] + ", not a Wayland compositor's socket";
    struct stat status {};
    if (fstat(static_cast<int>(fd), &status) != 0) return named + " names a descriptor that is not open";
    if (!S_ISSOCK(status.st_mode)) return named + " names a descriptor that is not a socket";
    return {};
}

}  // namespace

// Returns the literal "WAYLAND_SOCKET" as a marker, not a path, when a descriptor was inherited;
// Shared compares against it before it looks for a file. With XDG_RUNTIME_DIR=/run/user/1000 and
// no WAYLAND_DISPLAY the result is "/run/user/1000/wayland-0". Empty means that no path can be
// formed.
std::string SocketPath()
{
    if (Variable("WAYLAND_SOCKET") != nullptr) return "WAYLAND_SOCKET";
    const char* name = Variable("WAYLAND_DISPLAY");
    if (name == nullptr) name = "wayland-0";
    if (name[0] == '/') return name;
    const char* runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return {};
    return std::string(runtime) + "/" + name;
}

std::shared_ptr<Connection> Connection::Shared(std::string* failure)
{
    // Held until the new connection is bound and published, so two threads calling at once cannot
    // each open one. Opened takes the same mutex and therefore waits for an attempt in progress.
    std::lock_guard<std::mutex> lock(shared_mutex);
    if (auto connection = shared_connection.lock()) return connection;
    static std::once_flag log_handler;
    // The handler is process-wide, so it is set once, and before connecting so that it is in place
    // for whatever libwayland logs from then on.
    std::call_once(log_handler, [] { wl_log_set_handler_client(KeepProtocolError); });
    const std::string path = SocketPath();
    struct stat socket {};
    // With no socket to connect to, the result is null and failure stays untouched. Text in
    // failure is kept for an inherited descriptor that is refused and for a compositor that lacks
    // a needed global.
    if (path.empty() || (path != "WAYLAND_SOCKET" && stat(path.c_str(), &socket) != 0)) return nullptr;
    if (path == "WAYLAND_SOCKET") {
        if (std::string refused = CheckInheritedSocket(Variable("WAYLAND_SOCKET")); !refused.empty()) {
            if (failure != nullptr) *failure = std::move(refused);
            return nullptr;
        }
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    {
        std::lock_guard<std::mutex> log_lock(log_mutex);
        // Drops a line left by an earlier connection, which ProtocolError would otherwise report
        // as this one's.
        protocol_error.clear();
    }
    const char* name = Variable("WAYLAND_DISPLAY");
    std::shared_ptr<Connection> connection(new Connection(display, name != nullptr ? name : "wayland-0"));
    if (!connection->Bind()) {
        // A broken connection says nothing about what the compositor offers, so only an intact one
        // gets the message. If both globals are absent, missing reads "wl_compositor (version 3 or
        // later) and wl_shm". On return the local pointer is the last owner, and the destructor
        // disconnects.
        if (failure != nullptr && !connection->broken()) {
            std::string missing;
            if (connection->compositor_ == nullptr) missing = "wl_compositor (version 3 or later)";
            if (connection->shm_ == nullptr) missing += std::string(missing.empty() ? "" : " and ") + "wl_shm";
            *failure = "the Wayland compositor " + connection->name() + " offers no " + missing;
        }
        return nullptr;
    }
    shared_connection = connection;
    return connection;
}

bool Connection::Opened()
{
    std::lock_guard<std::mutex> lock(shared_mutex);
    return !shared_connection.expired();
}

Connection::Connection(wl_display* display, std::string name) : display_(display), name_(std::move(name)) {}

// Every proxy has to go before the display it belongs to, so the disconnect comes last. The flush
// before it sends the destroy requests that are still buffered, since disconnecting does not send
// them.
Connection::~Connection()
{
    if (key_state_ != nullptr) xkb_state_unref(key_state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (xkb_ != nullptr) xkb_context_unref(xkb_);
    if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
    if (fractional_scale_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractional_scale_);
    for (Output& output : outputs_) wl_output_destroy(output.output);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

bool Connection::Bind()
{
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then what they tell at once (formats, the output's mode, the seat's
    // capabilities).
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
    // A fractional scale is of use only with a viewport to show the buffer at the window's size.
    if ((fractional_scale_ == nullptr) != (viewporter_ == nullptr)) {
        if (fractional_scale_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractional_scale_);
        if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
        fractional_scale_ = nullptr;
        viewporter_ = nullptr;
    }
    return compositor_ != nullptr && shm_ != nullptr;
}

// Returns 0 for an output that is not in the list, for example one already removed. A scale the
// compositor sent cannot be mistaken for that, since IntegerScale keeps it at 1 or more.
int Connection::OutputScale(const wl_output* output) const
{
    for (const Output& o : outputs_)
        if (o.output == output) return o.scale;
    return 0;
}

// A watcher is known by its address and has at most one entry: setting it again replaces the
// callback and moves it to the end of the order. An empty function only removes it.
void Connection::WatchOutputs(const void* watcher, std::function<void()> changed)
{
    std::erase_if(output_watchers_, [&](const auto& entry) { return entry.first == watcher; });
    if (changed) output_watchers_.emplace_back(watcher, std::move(changed));
}

Output* Connection::Find(const wl_output* output)
{
    for (Output& o : outputs_)
        if (o.output == output) return &o;
    return nullptr;
}

// Mode and scale events fill in the Output entry one at a time, and done marks the set as
// complete. Only then are the screen's values copied and the watchers told, so they do not see a
// new width with an old height.
void Connection::OutputDone(Output& output)
{
    if (output.output == first_output_) {
        output_width_ = output.width;
        output_height_ = output.height;
        output_scale_ = output.scale;
    }
    TellOutputWatchers();
}

void Connection::TellOutputWatchers()
{
    // A watcher may unset itself or another (a form that goes): each is told only while
    // it is still set.
    std::vector<const void*> watchers;
    for (const auto& entry : output_watchers_) watchers.push_back(entry.first);
    for (const void* watcher : watchers) {
        const auto set = std::find_if(output_watchers_.begin(), output_watchers_.end(),
                                      [&](const auto& entry) { return entry.first == watcher; });
        // Calls a copy of the function. A watcher that unsets itself erases its entry from
        // output_watchers_, which would otherwise destroy the function while it is still running.
        if (set != output_watchers_.end()) std::function<void()>(set->second)();
    }
}

// Called for any global that goes away; a name that belongs to no output is ignored.
void Connection::RemoveOutput(std::uint32_t global)
{
    const auto gone =
        std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.global == global; });
    if (gone == outputs_.end()) return;
    // The pointer is about to dangle, and a later output could be given the same address and pass
    // for the screen in OutputDone. The stored screen size and scale keep their last values.
    if (gone->output == first_output_) first_output_ = nullptr;
    // Released where the compositor takes that (wl_output 3), else only forgotten.
    if (wl_output_get_version(gone->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(gone->output);
    else wl_output_destroy(gone->output);
    // Erased before the watchers are told, so that OutputScale already answers 0 for this output
    // when they ask.
    outputs_.erase(gone);
    TellOutputWatchers();
}

bool Connection::Offers(std::uint32_t shm_format) const
{
    return std::find(shm_formats_.begin(), shm_formats_.end(), shm_format) != shm_formats_.end();
}

bool Connection::Advertises(const char* interface) const
{
    return std::find(advertised_.begin(), advertised_.end(), interface) != advertised_.end();
}

// Two sources are joined here: errors libwayland has recorded on the display, and hung_up_, which
// MarkBroken sets when a call on the display fails. Nothing in this code clears hung_up_ again.
bool Connection::broken() const { return hung_up_ || wl_display_get_error(display_) != 0; }

std::string Connection::ProtocolError() const
{
    // Only EPROTO means that the compositor raised a protocol error; for a plain disconnect or
    // another failure the text is empty. If no logged line was kept, one is built from the
    // interface, object id and code, such as "wl_surface@7: error 2".
    if (wl_display_get_error(display_) != EPROTO) return {};
    std::lock_guard<std::mutex> lock(log_mutex);
    if (!protocol_error.empty()) return protocol_error;
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    return std::string(interface != nullptr ? interface->name : "unknown") + "@" + std::to_string(id) + ": error " +
           std::to_string(code);
}

void Connection::MarkBroken() { hung_up_ = true; }

bool Connection::Flush()
{
    if (broken()) return false;
    // EAGAIN means the socket is full, not broken: the unsent requests stay buffered and the
    // result is still true. Wait polls for room to send when it meets the same condition.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) MarkBroken();
    return !broken();
}

// Returns the number of events handled. 0 can mean either that nothing was queued or that the
// connection is broken, so a caller that needs to know has to ask broken().
int Connection::DispatchPending()
{
    if (broken()) return 0;
    const int handled = wl_display_dispatch_pending(display_);
    if (handled < 0) {
        MarkBroken();
        return 0;
    }
    return handled;
}

Connection::Waited Connection::Wait(int timeout_ms, int extra_fd)
{
    Waited waited;
    if (broken()) return waited;
    // libwayland refuses to prepare a read while events are still queued, so they are dispatched
    // until it agrees. Once it does, each path must end in exactly one wl_display_read_events or
    // wl_display_cancel_read; a read left prepared would block other readers of the display.
    while (wl_display_prepare_read(display_) != 0) {
        const int handled = wl_display_dispatch_pending(display_);
        if (handled < 0) {
            MarkBroken();
            return waited;
        }
        waited.handled += handled;
    }
    // Events already read were news enough: no waiting for more.
    if (waited.handled > 0) timeout_ms = 0;
    // A full socket takes the rest when it can: the poll waits for that too.
    bool sending = false;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display_);
            MarkBroken();
            return waited;
        }
        sending = true;
    }
    pollfd fds[2] = {{wl_display_get_fd(display_), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                     {extra_fd, POLLIN, 0}};
    // A negative extra_fd leaves the second entry out of the poll. A negative timeout_ms waits
    // without limit, unless events handled above have already set it to 0.
    const int ready = poll(fds, extra_fd >= 0 ? 2 : 1, timeout_ms);
    // A hang-up or error is also taken to the read, which then fails and marks the connection
    // broken. If only POLLIN counted, a dead socket could wake the poll again and again without
    // being noticed.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (wl_display_read_events(display_) < 0) MarkBroken();
    } else {
        // Reached on a timeout, on a failed or interrupted poll, and when only extra_fd or room
        // for sending woke it. In the last case the buffered requests go out with the next flush.
        wl_display_cancel_read(display_);
    }
    // Reading only puts events in the queue; this runs their handlers. It adds 0 if the read has
    // just marked the connection broken.
    waited.handled += DispatchPending();
    waited.extra = ready > 0 && extra_fd >= 0 && (fds[1].revents & POLLIN) != 0;
    return waited;
}

// Blocks until the compositor has answered everything sent so far. Listeners run during the call,
// so inputs and watchers may be called before it returns.
bool Connection::Roundtrip()
{
    if (broken()) return false;
    if (wl_display_roundtrip(display_) < 0) MarkBroken();
    return !broken();
}

// A surface has at most one input, and a new one replaces the old. Passing null removes it and
// also drops any focus on the surface, so a surface created later at the same address does not
// inherit it.
void Connection::SetInput(wl_surface* surface, SurfaceInput* input)
{
    std::erase_if(inputs_, [&](const auto& entry) { return entry.first == surface; });
    if (input != nullptr) inputs_.emplace_back(surface, input);
    if (input == nullptr && pointer_focus_ == surface) pointer_focus_ = nullptr;
    if (input == nullptr && keyboard_focus_ == surface) keyboard_focus_ = nullptr;
}

// ---- the globals ----

const wl_registry_listener Connection::kRegistry = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
            auto* self = static_cast<Connection*>(data);
            // Recorded before any test, so Advertises also knows globals that are not bound here
            // or are offered in too old a version.
            self->advertised_.emplace_back(interface);
            if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 3 &&
                self->compositor_ == nullptr) {
                // The lowest of three limits: what the compositor offers, what this code handles
                // and what the linked table describes. If the compositor offers 5 and the other
                // two are 6, version 5 is bound.
                self->compositor_version_ = std::min<std::uint32_t>(
                    {version, kCompositorVersion, static_cast<std::uint32_t>(wl_compositor_interface.version)});
                self->compositor_ = static_cast<wl_compositor*>(
                    wl_registry_bind(registry, name, &wl_compositor_interface, self->compositor_version_));
            } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && self->shm_ == nullptr) {
                self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
                // The listener is added in the same callback as the bind, before any format event
                // can be dispatched, so none is missed. The second roundtrip in Bind brings those
                // events in.
                wl_shm_add_listener(self->shm_, &kShm, self);
            } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
                // The first output is the screen; the mode and scale come with each one.
                Output& output = self->outputs_.emplace_back();
                output.global = name;
                output.output = static_cast<wl_output*>(wl_registry_bind(
                    registry, name, &wl_output_interface,
                    std::min<std::uint32_t>(
                        {version, kOutputVersion, static_cast<std::uint32_t>(wl_output_interface.version)})));
                wl_output_add_listener(output.output, &kOutput, self);
                // std::exchange returns the old value, so only the first output ever bound becomes
                // the screen. An output plugged in later does not take its place, even after the
                // first has gone.
                if (!std::exchange(self->screen_described_, true)) self->first_output_ = output.output;
            } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
                       self->fractional_scale_ == nullptr) {
                self->fractional_scale_ = static_cast<wp_fractional_scale_manager_v1*>(
                    wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
            } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && self->viewporter_ == nullptr) {
                self->viewporter_ =
                    static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
            } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
                // Version 1 is all the error box needs: the main button and a few keys.
                self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                wl_seat_add_listener(self->seat_, &kSeat, self);
            }
        },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { static_cast<Connection*>(data)->RemoveOutput(name); },
};

const wl_shm_listener Connection::kShm = {
    .format = [](void* data, wl_shm*,
                 std::uint32_t format) { static_cast<Connection*>(data)->shm_formats_.push_back(format); },
};

const wl_output_listener Connection::kOutput = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                   const char*, std::int32_t) {},
    .mode =
        [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
            // A compositor may list several modes for an output; only the one in use sets the
            // size.
            if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
            Output* entry = static_cast<Connection*>(data)->Find(output);
            if (entry == nullptr) return;
            // A side no output has stands for none: the screen is then the default one.
            const bool sane = width > 0 && height > 0 && width <= kMaxScreenSide && height <= kMaxScreenSide;
            // Both sides are dropped together: a mode of 1920 x 0 is stored as 0 x 0, not as a
            // width without a height.
            entry->width = sane ? width : 0;
            entry->height = sane ? height : 0;
        },
    .done =
        [](void* data, wl_output* output) {
            auto* self = static_cast<Connection*>(data);
            if (Output* entry = self->Find(output); entry != nullptr) self->OutputDone(*entry);
        },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
            if (Output* entry = static_cast<Connection*>(data)->Find(output); entry != nullptr)
                entry->scale = IntegerScale(factor);
        },
    .name =
        [](void* data, wl_output* output, const char* name) {
            if (Output* entry = static_cast<Connection*>(data)->Find(output); entry != nullptr && name != nullptr)
                entry->name = name;
        },
    .description = [](void*, wl_output*, const char*) {},
};

// ---- the seat ----

const wl_seat_listener Connection::kSeat = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t capabilities) {
            auto* self = static_cast<Connection*>(data);
            // Capabilities may be announced more than once. The null test keeps a repeat from
            // creating a second pointer and leaking the first; the keyboard below follows the same
            // rule.
            if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && self->pointer_ == nullptr) {
                self->pointer_ = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(self->pointer_, &kPointer, self);
            }
            if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && self->keyboard_ == nullptr) {
                self->keyboard_ = wl_seat_get_keyboard(seat);
                wl_keyboard_add_listener(self->keyboard_, &kKeyboard, self);
            }
        },
    .name = nullptr,  // version 2, never bound
};

const wl_pointer_listener Connection::kPointer = {
    .enter =
        [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
            auto* self = static_cast<Connection*>(data);
            self->pointer_focus_ = surface;
            // Positions arrive as 24.8 fixed-point numbers relative to the surface: a raw 2560
            // becomes 10.0. They are stored because a button event carries neither a position nor
            // a surface, and the button handler takes both from here.
            self->pointer_x_ = wl_fixed_to_double(x);
            self->pointer_y_ = wl_fixed_to_double(y);
        },
    .leave = [](void* data, wl_pointer*, std::uint32_t,
                wl_surface*) { static_cast<Connection*>(data)->pointer_focus_ = nullptr; },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
            auto* self = static_cast<Connection*>(data);
            self->pointer_x_ = wl_fixed_to_double(x);
            self->pointer_y_ = wl_fixed_to_double(y);
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
            constexpr std::uint32_t kLeftButton = 0x110;  // BTN_LEFT
            auto* self = static_cast<Connection*>(data);
            if (button != kLeftButton) return;
            for (const auto& [surface, input] : self->inputs_)
                if (surface == self->pointer_focus_)
                    input->Button(self->pointer_x_, self->pointer_y_, state == WL_POINTER_BUTTON_STATE_PRESSED);
        },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = nullptr,  // version 5 and later, never bound
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
};

const wl_keyboard_listener Connection::kKeyboard = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            auto* self = static_cast<Connection*>(data);
            // A size of 0 is refused because it cannot be mapped, and because size - 1 below would
            // wrap round to a huge length. That subtraction leaves out the text's terminating zero
            // byte.
            if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
                void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (text != MAP_FAILED) {
                    if (self->xkb_ == nullptr) self->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
                    xkb_keymap* keymap =
                        self->xkb_ == nullptr
                            ? nullptr
                            : xkb_keymap_new_from_buffer(self->xkb_, static_cast<const char*>(text), size - 1,
                                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                    munmap(text, size);
                    // A keymap that does not compile leaves the previous one in use. When a new
                    // one is taken, the key state is rebuilt with it, since a state belongs to the
                    // keymap it was made from; it starts with no modifiers until the next
                    // modifiers event.
                    if (keymap != nullptr) {
                        if (self->key_state_ != nullptr) xkb_state_unref(self->key_state_);
                        if (self->keymap_ != nullptr) xkb_keymap_unref(self->keymap_);
                        self->keymap_ = keymap;
                        self->key_state_ = xkb_state_new(keymap);
                    }
                }
            }
            // The descriptor belongs to the receiver, so it is closed on every path, including an
            // unknown format or a failed mapping. Otherwise each keymap sent would use up one
            // more.
            close(fd);
        },
    .enter = [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface,
                wl_array*) { static_cast<Connection*>(data)->keyboard_focus_ = surface; },
    .leave = [](void* data, wl_keyboard*, std::uint32_t,
                wl_surface*) { static_cast<Connection*>(data)->keyboard_focus_ = nullptr; },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
            auto* self = static_cast<Connection*>(data);
            // Releases are ignored, and so is a key pressed before a usable keymap has arrived, as
            // there is nothing to translate it with. Enter, evdev code 28, is looked up as 36.
            if (state != WL_KEYBOARD_KEY_STATE_PRESSED || self->key_state_ == nullptr) return;
            // Evdev codes are XKB's less 8.
            const xkb_keysym_t symbol = xkb_state_key_get_one_sym(self->key_state_, key + 8);
            for (const auto& [surface, input] : self->inputs_)
                if (surface == self->keyboard_focus_) input->Key(symbol);
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
            auto* self = static_cast<Connection*>(data);
            // The compositor sends the complete modifier state, so it replaces the stored one
            // instead of adding to it. The group goes in as the locked layout, with the depressed
            // and latched layouts 0. Key relies on this state to turn a key with Shift held into
            // the right symbol.
            if (self->key_state_ != nullptr)
                xkb_state_update_mask(self->key_state_, depressed, latched, locked, 0, 0, group);
        },
    .repeat_info = nullptr,  // version 4, never bound
};

}  // namespace wayland
