// The Wayland window system: forms are xdg toplevels on the shared connection, made and
// decorated through libdecor (the compositor's own decorations where it offers them), the
// message queue is the connection's event queue, SIGINT, SIGTERM and SIGHUP ask the main
// form to close, and a lost compositor is raised as EDisplayLost.
//
// A Wayland client can neither place its windows nor learn where they are. The screen the
// program sees is the first output, in its own pixels; a form's place on it is the place
// it asked for, moved as little as needed to keep its client area on the screen. Its
// client area is its logical size at its own scale, so pixels stay sharp: the compositor's
// fractional scale where it offers one, else the preferred buffer scale it gives, else the
// largest scale of the outputs the window is on (the first output's until it is on one).
#include "wayland/window_system.h"

#include <errno.h>  // program_invocation_short_name
#include <libdecor.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scanpane/vcl/exception.h"
#include "vcl/server_window_system.h"
#include "wayland/decor.h"
#include "wayland/error_box.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland/buffer_scale.h"
#include "wayland/connection.h"
#include "wayland/shm_pool.h"

namespace vcl {
namespace {

class WaylandFormWindow;

// What the window system and its form windows share. Form windows may outlive the
// window system object (an application destroys its forms after its own members).
struct WaylandShared {
    std::shared_ptr<wayland::Connection> connection;
    libdecor* decor = nullptr;
    std::vector<WaylandFormWindow*> forms;  // in creation order: the first is the main form's
    HWND next_handle = 2;                   // 1 is the application's

    ~WaylandShared()
    {
        // After its error libdecor has no plugin to free its context with: it is left to
        // the process's end.
        if (decor != nullptr && DecorError().empty()) libdecor_unref(decor);
    }
};

libdecor_interface kDecorInterface = [] {
    libdecor_interface decor{};
    decor.error = [](libdecor*, libdecor_error, const char* message) {
        if (DecorError().empty()) DecorError() = message != nullptr ? message : "unknown error";
    };
    return decor;
}();

// Each buffer made wants two descriptors for a moment (its memory, and libwayland's copy
// as it sends it), fonts and cursors more, and libdecor crashes where it gets none: so
// many must be free when it starts.
constexpr int kSpareDescriptors = 4;

bool HasSpareDescriptors()
{
    int taken[kSpareDescriptors];
    int count = 0;
    while (count < kSpareDescriptors && (taken[count] = dup(STDERR_FILENO)) >= 0) ++count;
    for (int i = 0; i < count; ++i) close(taken[i]);
    return count == kSpareDescriptors;
}

// The most buffer pixels a side takes before the form is shown, as the place's range.
constexpr int kMostSide = 32767;

class WaylandFormWindow final : public FormWindow {
public:
    WaylandFormWindow(std::shared_ptr<WaylandShared> shared, FormWindowClient& client)
        : shared_(std::move(shared)), client_(client), handle_(shared_->next_handle++)
    {
        const auto& connection = shared_->connection;
        surface_ = wl_compositor_create_surface(connection->compositor());
        if (!Decorate()) {
            wl_surface_destroy(surface_);
            throw EExternalException("Cannot create a form window on the Wayland compositor " + connection->name());
        }
        wl_surface_add_listener(surface_, &kSurfaceListener, this);
        if (connection->fractional_scale() != nullptr) {
            fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(connection->fractional_scale(), surface_);
            wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
            viewport_ = wp_viewporter_get_viewport(connection->viewporter(), surface_);
        }
        connection->WatchOutputs(this, [this] { OutputsChanged(); });
        shared_->forms.push_back(this);
        scale_ = Scale();
        Publish();
    }

    ~WaylandFormWindow() override
    {
        std::erase(shared_->forms, this);
        shared_->connection->WatchOutputs(this, nullptr);
        shared_->connection->surfaces().Remove(surface_);
        if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
        if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
        if (blank_ != nullptr) wl_buffer_destroy(blank_);
        if (own_size_sync_ != nullptr) wl_callback_destroy(own_size_sync_);
        // As its context, a frame is left after libdecor's error.
        if (frame_ != nullptr && DecorError().empty()) libdecor_frame_unref(frame_);
        wl_surface_destroy(surface_);
        shared_->connection->Flush();
    }

    HWND Handle() const override { return handle_; }
    libdecor_frame* frame() const { return frame_; }
    FormWindowClient& client() const { return client_; }

    void SetBounds(Integer left, Integer top, Integer client_width, Integer client_height) override
    {
        // The stored layout's numbers are the screen's at scale 1: before the form is shown
        // they are taken as logical and made the output's own pixels. Once shown, they are
        // buffer pixels, as the form's client area is.
        const unsigned width = width_;
        const unsigned height = height_;
        if (shown_) {
            place_ = POINT{Clamp16(left), Clamp16(top)};
            logical_width_ = wayland::LogicalSide(std::min<long long>(client_width, kMostSide), scale_);
            logical_height_ = wayland::LogicalSide(std::min<long long>(client_height, kMostSide), scale_);
        } else {
            place_ =
                POINT{wayland::ScaledLength(left, scale_, kMostSide), wayland::ScaledLength(top, scale_, kMostSide)};
            logical_width_ = static_cast<int>(std::clamp<long long>(client_width, 1, kMostSide));
            logical_height_ = static_cast<int>(std::clamp<long long>(client_height, 1, kMostSide));
        }
        Size(kMostSide, kMostSide);
        if (configured_ && (width_ != width || height_ != height)) AwaitOwnSize();
        // The form has its own numbers: a configure is news only where the size differs.
        told_width_ = static_cast<unsigned>(std::max<Integer>(client_width, 0));
        told_height_ = static_cast<unsigned>(std::max<Integer>(client_height, 0));
        if (configured_) CommitSize(nullptr);
        Place();
        Publish();
    }

    void SetCaption(const std::string& caption) override
    {
        caption_ = caption;
        if (!DecorError().empty() || frame_ == nullptr) return;
        libdecor_frame_set_title(frame_, caption.c_str());
        shared_->connection->Flush();
    }

    void Show() override
    {
        if (shown_) return;
        shown_ = true;
        // The first commit has no buffer: the compositor answers with a configure, after
        // which the display driver may attach one.
        if (DecorError().empty() && (frame_ != nullptr || Decorate())) libdecor_frame_map(frame_);
        wl_surface_commit(surface_);
        shared_->connection->Flush();
        Publish();
    }

    void Hide() override
    {
        if (!shown_) return;
        shown_ = false;
        configured_ = false;
        wl_surface_attach(surface_, nullptr, 0, 0);
        wl_surface_commit(surface_);
        // Shown again as a new toplevel: weston 10 sends an unmapped one no configure when
        // it is mapped again, and sway rejects the ack of a configure sent before the unmap.
        if (DecorError().empty()) {
            libdecor_frame_unref(frame_);
            frame_ = nullptr;
        }
        shared_->connection->Flush();
        ++changes_;
        Publish();
    }

    POINT ClientOrigin() const override { return origin_; }
    // A compositor shows a commit at its repaint and sends no frame callback while it
    // shows nothing of the window (another workspace, minimised): until the last frame's
    // has come, another frame would not be seen, and the program waits for it asleep.
    bool Viewable() const override { return Mapped() && !shared_->connection->surfaces().AwaitsFrame(surface_); }

private:
    // Configured by the compositor since it was last shown: a buffer attached now is shown.
    bool Mapped() const { return shown_ && configured_; }

    // A new toplevel for the surface, with the program's name and the form's caption.
    bool Decorate()
    {
        frame_ = libdecor_decorate(shared_->decor, surface_, &kFrameInterface, this);
        if (frame_ == nullptr) return false;
        libdecor_frame_set_app_id(frame_, program_invocation_short_name);
        if (!caption_.empty()) libdecor_frame_set_title(frame_, caption_.c_str());
        return true;
    }

    static int Clamp16(Integer value) { return static_cast<int>(std::clamp<Integer>(value, -32768, 32767)); }

    // The compositor's fractional scale once it gave one; else the integer buffer scale.
    bool Fractional() const { return fraction_ > 0; }
    int BufferScale() const
    {
        if (preferred_ > 0) return preferred_;
        int most = 0;
        for (const wl_output* output : entered_) most = std::max(most, shared_->connection->OutputScale(output));
        return most > 0 ? most : shared_->connection->output_scale();
    }
    // In 120ths.
    int Scale() const { return Fractional() ? fraction_ : BufferScale() * wayland::kScaleUnit; }

    // The buffer's size from the logical one at the form's scale, each side at most the
    // given number of pixels (the logical side is cut to fit).
    void Size(int most_width, int most_height)
    {
        logical_width_ = std::min(logical_width_, wayland::LogicalSide(most_width, scale_));
        logical_height_ = std::min(logical_height_, wayland::LogicalSide(most_height, scale_));
        width_ = static_cast<unsigned>(wayland::BufferSide(logical_width_, scale_, most_width));
        height_ = static_cast<unsigned>(wayland::BufferSide(logical_height_, scale_, most_height));
    }

    // The outputs the window is on, or their scales, changed: a new scale keeps the logical
    // size and makes a new client area, which the form hears of as a resize.
    void Rescale()
    {
        const int scale = Scale();
        if (scale == scale_ || !DecorError().empty()) return;
        scale_ = scale;
        // Kept to the screen, as a configured size is: the display driver's memory is its shape.
        const auto& connection = shared_->connection;
        if (configured_) Size(connection->screen_width(), connection->screen_height());
        else Size(kMostSide, kMostSide);
        ++changes_;
        if (configured_) CommitSize(nullptr);
        Place();
        Publish();
        connection->Flush();
        TellSize();
    }

    void OutputsChanged()
    {
        // An output removed is left.
        std::erase_if(entered_, [&](const wl_output* output) { return shared_->connection->OutputScale(output) == 0; });
        Rescale();
    }

    // Last in a handler: the client may do anything, destroy this window included.
    void TellSize()
    {
        if (width_ == told_width_ && height_ == told_height_) return;
        told_width_ = width_;
        told_height_ = height_;
        client_.WindowResized(static_cast<Integer>(width_), static_cast<Integer>(height_));
    }

    // The place asked for, moved as little as needed to keep the client area on the screen;
    // a client area larger than the screen starts at its edge (and cannot be locked).
    void Place()
    {
        const auto& connection = shared_->connection;
        const int most_x = std::max(0, connection->screen_width() - static_cast<int>(width_));
        const int most_y = std::max(0, connection->screen_height() - static_cast<int>(height_));
        const POINT origin{std::clamp<LONG>(place_.x, 0, most_x), std::clamp<LONG>(place_.y, 0, most_y)};
        if (!(origin == origin_)) ++changes_;
        origin_ = origin;
    }

    // The buffer scale and the viewport go with the surface's next commit: the display
    // driver's, with a buffer of the new size.
    void CommitSize(libdecor_configuration* configuration)
    {
        if (!DecorError().empty() || frame_ == nullptr) return;
        libdecor_state* state = libdecor_state_new(logical_width_, logical_height_);
        libdecor_frame_commit(frame_, state, configuration);
        libdecor_state_free(state);
        if (Fractional()) {
            wl_surface_set_buffer_scale(surface_, 1);
            wp_viewport_set_destination(viewport_, logical_width_, logical_height_);
        } else {
            wl_surface_set_buffer_scale(surface_, BufferScale());
        }
    }

    // A round trip from a size the form set itself: a configure sent before the
    // compositor saw that size would undo it.
    void AwaitOwnSize()
    {
        if (own_size_sync_ != nullptr) wl_callback_destroy(own_size_sync_);
        own_size_sync_ = wl_display_sync(shared_->connection->display());
        wl_callback_add_listener(own_size_sync_, &kOwnSizeListener, this);
    }

    // A size from before the form's own, where the window's state does not bind it to one.
    bool Stale(libdecor_configuration* configuration) const
    {
        if (own_size_sync_ == nullptr) return false;
        libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
        libdecor_configuration_get_window_state(configuration, &state);
        const int binding = LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                            LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                            LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM;
        return (state & binding) == 0;
    }

    void OwnSizeSeen()
    {
        wl_callback_destroy(own_size_sync_);
        own_size_sync_ = nullptr;
    }

    // Nothing of libdecor's is touched after its error, though events dispatched with it
    // still come here.
    void Configure(libdecor_configuration* configuration)
    {
        if (!DecorError().empty()) return;
        int width = 0;
        int height = 0;
        // A configure without a size leaves the form its own; a size larger than the
        // output is the output's. So much the buffers and libdecor's int arithmetic (its
        // shadow is the size and a margin, times 4 bytes) always take.
        const auto& connection = shared_->connection;
        if (libdecor_configuration_get_content_size(configuration, frame_, &width, &height) && width > 0 &&
            height > 0 && !Stale(configuration)) {
            logical_width_ = width;
            logical_height_ = height;
            Size(connection->screen_width(), connection->screen_height());
        }
        CommitSize(configuration);
        // A toplevel shows only with a buffer: until the display driver presents into it,
        // the window shows its client area black, as the memory beneath it is.
        if (!blanked_) ShowBlank();
        if (!configured_) ++changes_;
        configured_ = true;
        Place();
        Publish();
        shared_->connection->Flush();
        TellSize();
    }

    void ShowBlank()
    {
        blanked_ = true;
        const auto& connection = shared_->connection;
        const int stride = static_cast<int>(width_) * 4;
        blank_pool_ = wayland::ShmPool::Create(connection->shm(), static_cast<std::size_t>(stride) * height_);
        if (!blank_pool_) return;
        blank_ = blank_pool_->MakeBuffer(0, static_cast<int>(width_), static_cast<int>(height_), stride,
                                         WL_SHM_FORMAT_XRGB8888);
        if (blank_ == nullptr) return;
        wl_buffer_add_listener(blank_, &kBlankListener, this);
        wl_surface_attach(surface_, blank_, 0, 0);
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(surface_);
    }

    void Publish()
    {
        wayland::ProgramSurface entry;
        entry.surface = surface_;
        entry.x = origin_.x;
        entry.y = origin_.y;
        entry.width = width_;
        entry.height = height_;
        entry.viewable = Mapped();
        entry.changes = changes_;
        shared_->connection->surfaces().Update(entry);
    }

    // The compositor lets go of the black buffer once another replaces it: its memory,
    // a client area's worth, goes with it.
    void DropBlank()
    {
        wl_buffer_destroy(blank_);
        blank_ = nullptr;
        blank_pool_.reset();
    }

    static libdecor_frame_interface kFrameInterface;
    static const wl_buffer_listener kBlankListener;
    static const wl_surface_listener kSurfaceListener;
    static const wp_fractional_scale_v1_listener kFractionalListener;
    static const wl_callback_listener kOwnSizeListener;

    std::shared_ptr<WaylandShared> shared_;
    FormWindowClient& client_;
    HWND handle_;
    wl_surface* surface_ = nullptr;
    libdecor_frame* frame_ = nullptr;  // none while hidden
    std::string caption_;
    POINT place_{};          // where the form asked to be, in screen pixels
    POINT origin_{};         // where its client area is: place_, kept on the screen
    int logical_width_ = 1;  // the window's size as the compositor counts it
    int logical_height_ = 1;
    unsigned width_ = 1;  // the client area in buffer pixels: the logical size at scale_
    unsigned height_ = 1;
    int scale_ = wayland::kScaleUnit;        // in 120ths, that of width_ and height_
    std::vector<const wl_output*> entered_;  // the outputs the window is on, as it entered them
    int preferred_ = 0;                      // the compositor's preferred buffer scale (wl_compositor 6), once given
    int fraction_ = 0;                       // its fractional scale, in 120ths, once given
    wp_fractional_scale_v1* fractional_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    unsigned told_width_ = 0;  // the size the form last set or heard of
    unsigned told_height_ = 0;
    bool shown_ = false;
    bool configured_ = false;  // since the last Show, the compositor configured the window
    std::uint64_t changes_ = 0;
    std::unique_ptr<wayland::ShmPool> blank_pool_;  // the first buffer shown, all black, until released
    wl_buffer* blank_ = nullptr;
    bool blanked_ = false;                  // the black buffer was shown (once in the window's life)
    wl_callback* own_size_sync_ = nullptr;  // until the compositor has seen the form's own size
};

const wl_callback_listener WaylandFormWindow::kOwnSizeListener = {
    .done = [](void* data, wl_callback*, std::uint32_t) { static_cast<WaylandFormWindow*>(data)->OwnSizeSeen(); },
};

const wl_buffer_listener WaylandFormWindow::kBlankListener = {
    .release = [](void* data, wl_buffer*) { static_cast<WaylandFormWindow*>(data)->DropBlank(); },
};

const wl_surface_listener WaylandFormWindow::kSurfaceListener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
            auto* self = static_cast<WaylandFormWindow*>(data);
            if (output == nullptr ||
                std::find(self->entered_.begin(), self->entered_.end(), output) != self->entered_.end())
                return;
            self->entered_.push_back(output);
            self->Rescale();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
            auto* self = static_cast<WaylandFormWindow*>(data);
            std::erase(self->entered_, output);
            self->Rescale();
        },
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale =
        [](void* data, wl_surface*, std::int32_t factor) {
            auto* self = static_cast<WaylandFormWindow*>(data);
            self->preferred_ = wayland::IntegerScale(factor);
            self->Rescale();
        },
    .preferred_buffer_transform = [](void*, wl_surface*, std::uint32_t) {},
#endif
};

const wp_fractional_scale_v1_listener WaylandFormWindow::kFractionalListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
            // 0 is no scale at all: the integer one stays.
            auto* self = static_cast<WaylandFormWindow*>(data);
            self->fraction_ = scale == 0 ? 0 : wayland::FractionalScale(scale);
            self->Rescale();
        },
};

libdecor_frame_interface WaylandFormWindow::kFrameInterface = FrameInterface(
    [](libdecor_frame*, libdecor_configuration* configuration, void* data) {
        static_cast<WaylandFormWindow*>(data)->Configure(configuration);
    },
    [](libdecor_frame*, void* data) { static_cast<WaylandFormWindow*>(data)->client_.WindowCloseRequested(); },
    // The decorations are subsurfaces that change with the window's own commit.
    [](libdecor_frame*, void* data) {
        if (DecorError().empty()) wl_surface_commit(static_cast<WaylandFormWindow*>(data)->surface_);
    });

class WaylandWindowSystem final : public ServerWindowSystem {
public:
    explicit WaylandWindowSystem(std::shared_ptr<WaylandShared> shared) : shared_(std::move(shared)) {}

    // No hidden window on Wayland: a constant that is not 0 stands for the application.
    HWND ApplicationHandle() const override { return 1; }

    std::unique_ptr<FormWindow> CreateFormWindow(FormWindowClient& client) override
    {
        CheckDisplay();
        return std::make_unique<WaylandFormWindow>(shared_, client);
    }

    void CheckDisplay() override
    {
        const auto& connection = shared_->connection;
        if (const std::string error = connection->ProtocolError(); !error.empty())
            throw EDisplayLost("the Wayland compositor " + connection->name() + " ended the connection: " + error);
        if (connection->broken())
            throw EDisplayLost("lost the connection to the Wayland compositor " + connection->name());
        if (!DecorError().empty())
            throw EDisplayLost("the window decorations failed on the Wayland compositor " + connection->name() + ": " +
                               DecorError());
    }

    void ShowErrorBox(const std::string& title, const std::string& message) override
    {
        const auto& connection = shared_->connection;
        if (connection->broken() || !DecorError().empty()) return;
        libdecor_frame* parent = shared_->forms.empty() ? nullptr : shared_->forms.front()->frame();
        WaylandErrorBox box(connection, shared_->decor, parent, title, message);
        if (!box) return;
        while (!box.dismissed()) {
            // The program is asked to end, or cannot show the box any longer.
            if (QuitRequested() || connection->broken() || !DecorError().empty()) return;
            SleepUntilWoken();
        }
        SetBoxDismissed(true);
    }

private:
    FormWindowClient* MainFormClient() const override
    {
        return shared_->forms.empty() ? nullptr : &shared_->forms.front()->client();
    }

    bool DispatchQueued() override
    {
        const auto& connection = shared_->connection;
        int handled = connection->DispatchPending();
        // What the socket has, without waiting for more. The loop calls again until a
        // call handles nothing: after a read that found events, the socket is looked
        // at again only on the next turn of the loop, not straight away.
        if (handled == 0 && !std::exchange(just_read_, false)) {
            handled = connection->Wait(0).handled;
            just_read_ = handled > 0;
        }
        return handled > 0;
    }

    // Reading runs the handlers: what is queued is handled here.
    bool Queued() override { return shared_->connection->DispatchPending() > 0; }

    bool Sleep(int wake_fd, int timeout_ms) override
    {
        return shared_->connection->Wait(timeout_ms, wake_fd).handled > 0;
    }

    std::shared_ptr<WaylandShared> shared_;
    bool just_read_ = false;  // the last ProcessMessage read the socket and found events
};

}  // namespace

std::unique_ptr<WindowSystem> OpenWaylandWindowSystem()
{
    std::string failure;
    auto connection = wayland::Connection::Shared(&failure);
    if (!failure.empty()) throw EExternalException(failure);
    if (!connection || connection->broken()) return nullptr;
    const std::string where = "the Wayland compositor " + connection->name();
    // What libdecor needs beside the driver's globals, looked at before it starts: it
    // reports their lack only later, and goes on to use them.
    std::string missing;
    for (const char* global : {"xdg_wm_base", "wl_subcompositor"})
        if (!connection->Advertises(global)) missing += std::string(missing.empty() ? "" : " and ") + global;
    if (!missing.empty()) throw EExternalException(where + " offers no " + missing + ", which windows need");
    if (!HasSpareDescriptors())
        throw EExternalException("too few file descriptors left for windows on " + where + " (the limit is ulimit -n)");
    DecorError().clear();
    auto shared = std::make_shared<WaylandShared>();
    shared->connection = connection;
    shared->decor = libdecor_new(connection->display(), &kDecorInterface);
    if (shared->decor == nullptr) throw EExternalException("cannot start the window decorations on " + where);
    connection->Roundtrip();
    if (!DecorError().empty())
        throw EExternalException("the window decorations failed on " + where + ": " + DecorError());
    return std::make_unique<WaylandWindowSystem>(std::move(shared));
}

}  // namespace vcl
