#pragma once
// The process's one connection to a Wayland compositor, shared by the window system and
// the display driver: the globals they bind (compositor, shared memory and its formats,
// every output, the seat's pointer and keyboard, the fractional scale and the viewporter
// where offered), the registry of the program's own surfaces, and a loss that is marked,
// never fatal.
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "wayland/program_surfaces.h"

struct wp_fractional_scale_manager_v1;
struct wp_viewporter;

namespace wayland {

// Where a compositor would be listening: the socket WAYLAND_DISPLAY names (a path, or a
// name in XDG_RUNTIME_DIR), else wayland-0 there. Empty when nothing names one, as
// without XDG_RUNTIME_DIR: then no connection is tried at all (and libwayland says
// nothing). An inherited WAYLAND_SOCKET counts as always there.
std::string SocketPath();

// Told of the pointer and the keyboard on one of the program's surfaces.
class SurfaceInput {
public:
    virtual ~SurfaceInput() = default;
    // A press or release of the main (left) button at (x, y) in surface coordinates.
    virtual void Button(double x, double y, bool pressed) = 0;
    // A key pressed while the surface has the keyboard, as a keysym.
    virtual void Key(xkb_keysym_t symbol) = 0;
};

// An output as the compositor describes it; its values are those of its last done.
struct Output {
    wl_output* output = nullptr;
    std::uint32_t global = 0;  // its name in the registry
    int width = 0;             // the current mode (0: none, or a side outside 1..kMaxScreenSide)
    int height = 0;
    int scale = 1;     // 1..kMostScale
    std::string name;  // "HEADLESS-2", where the compositor says it (wl_output 4)
};

class Connection {
public:
    // The open connection, opening it on first use; null when no compositor answers, or
    // one lacks what the program needs (wl_compositor 3, wl_shm). Holders keep it open.
    // Where a compositor was named but cannot be used (it lacks those globals, or
    // WAYLAND_SOCKET names no socket), failure (if given) says why.
    static std::shared_ptr<Connection> Shared(std::string* failure = nullptr);
    // Whether a shared connection is open now (some holder keeps it).
    static bool Opened();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    std::uint32_t compositor_version() const { return compositor_version_; }
    wl_shm* shm() const { return shm_; }
    bool Offers(std::uint32_t shm_format) const;
    // Whether the compositor offers a global of that interface (of any version).
    bool Advertises(const char* interface) const;
    // The first output's current mode in its own pixels (0 when it reported none, or a
    // side outside 1..kMaxScreenSide), and its scale. The first output stays the screen
    // the program sees, with the values it had, after it is removed.
    int output_width() const { return output_width_; }
    int output_height() const { return output_height_; }
    int output_scale() const { return output_scale_; }
    // The screen the program sees: the output's mode, or 1280 x 1024 when there is none.
    static constexpr int kDefaultScreenWidth = 1280;
    static constexpr int kDefaultScreenHeight = 1024;
    // Larger than any output made (8K is 7680) and small enough that a buffer of it with
    // decorations around it has a size that fits an int.
    static constexpr int kMaxScreenSide = 16384;
    int screen_width() const { return output_width_ > 0 ? output_width_ : kDefaultScreenWidth; }
    int screen_height() const { return output_height_ > 0 ? output_height_ : kDefaultScreenHeight; }
    // Every output now offered, in the order they came.
    const std::list<Output>& outputs() const { return outputs_; }
    // The scale of one of those outputs; 0 for any other (one removed, or another
    // binding's, as libdecor's own).
    int OutputScale(const wl_output* output) const;
    // changed runs after an output is described anew (its done) or removed, until the
    // watcher unsets it (empty).
    void WatchOutputs(const void* watcher, std::function<void()> changed);
    // Where offered (both of them): the globals of fractional scales and viewports.
    wp_fractional_scale_manager_v1* fractional_scale() const { return fractional_scale_; }
    wp_viewporter* viewporter() const { return viewporter_; }

    // The socket's name as the user gave it ("wayland-1"), for messages.
    const std::string& name() const { return name_; }

    // True once the compositor has gone (or ended the connection for an error).
    bool broken() const;
    // Why the compositor ended the connection when it did so for a protocol error, as
    // libwayland tells it ("wl_surface@12: error 2: ..."); empty otherwise.
    std::string ProtocolError() const;
    // Sends what is queued; false once the connection broke.
    bool Flush();
    // Runs the handlers of the events already read; how many ran.
    int DispatchPending();
    // Waits at most timeout_ms (-1: without end) for events or for extra_fd (-1: none) to
    // be readable, reads what came and runs its handlers.
    struct Waited {
        int handled = 0;     // events whose handlers ran
        bool extra = false;  // extra_fd is readable
    };
    Waited Wait(int timeout_ms, int extra_fd = -1);
    // One round trip: everything sent before has been handled by the compositor.
    bool Roundtrip();

    // The program's toplevel surfaces: kept by the window system, read by the display driver.
    ProgramSurfaces& surfaces() { return surfaces_; }
    const ProgramSurfaces& surfaces() const { return surfaces_; }

    // Pointer and keyboard events on surface go to input until it is unset (null).
    void SetInput(wl_surface* surface, SurfaceInput* input);

private:
    struct Input;
    explicit Connection(wl_display* display, std::string name);
    bool Bind();
    void MarkBroken();

    static const wl_registry_listener kRegistry;
    static const wl_shm_listener kShm;
    static const wl_output_listener kOutput;
    Output* Find(const wl_output* output);
    void OutputDone(Output& output);
    void RemoveOutput(std::uint32_t global);
    void TellOutputWatchers();
    static const wl_seat_listener kSeat;
    static const wl_pointer_listener kPointer;
    static const wl_keyboard_listener kKeyboard;

    wl_display* display_;
    std::string name_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::uint32_t compositor_version_ = 0;
    wl_shm* shm_ = nullptr;
    std::vector<std::uint32_t> shm_formats_;
    std::vector<std::string> advertised_;
    std::list<Output> outputs_;  // each one's listener holds its entry
    std::vector<std::pair<const void*, std::function<void()>>> output_watchers_;
    wl_output* first_output_ = nullptr;  // the screen's, while it is offered
    bool screen_described_ = false;      // the first output has been bound
    wp_fractional_scale_manager_v1* fractional_scale_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    int output_width_ = 0;
    int output_height_ = 0;
    int output_scale_ = 1;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* key_state_ = nullptr;
    std::vector<std::pair<wl_surface*, SurfaceInput*>> inputs_;
    wl_surface* pointer_focus_ = nullptr;
    wl_surface* keyboard_focus_ = nullptr;
    double pointer_x_ = 0;
    double pointer_y_ = 0;
    ProgramSurfaces surfaces_;
    bool hung_up_ = false;
};

}  // namespace wayland
