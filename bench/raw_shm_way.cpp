// A raw libwayland client beside the display library: what a program that writes its
// frames itself would do, a libdecor frame over a surface and three wl_shm buffers that
// it fills from its own memory once the compositor has released them.
#include "way.h"

#include <libdecor.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstring>

#include "wayland/decor.h"
#include "wayland/shm_pool.h"

namespace bench {
namespace {

// Shows frames on a Wayland compositor by copying from the client's own memory into one of three
// buffers in a shared pool. The constructor connects, binds the globals, maps a decorated surface
// and waits for its first configure; ok() then tells whether the rest may be used. In a step Begin
// hands out the frame memory, and End picks a buffer that is not busy, copies, damages and
// commits. Buffers come back through release events, which are handled while End waits or when
// Pump runs.
class RawShmClient final : public Way {
public:
    RawShmClient(int width, int height, bool changed_only) : width_(width), height_(height), changed_only_(changed_only)
    {
        // A step that fails here just returns. The later pointers stay null and configured_ stays
        // false, which ok() reports and the destructor allows for.
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistry, this);
        // The registry announces its globals during this round trip, and kRegistry's handler
        // stores the two needed here. Without it both would still be null at the check below.
        wl_display_roundtrip(display_);
        if (compositor_ == nullptr || shm_ == nullptr) return;
        decor_ = libdecor_new(display_, &kDecor);
        surface_ = wl_compositor_create_surface(compositor_);
        frame_ = libdecor_decorate(decor_, surface_, &kFrame, this);
        libdecor_frame_set_title(frame_, "raw");
        libdecor_frame_map(frame_);
        // This commit has no buffer attached, as xdg-shell requires before the first configure.
        wl_surface_commit(surface_);
        frame_memory_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const std::size_t bytes = frame_memory_.size();
        // One pool holds the buffers back to back. At 640 x 480 a frame is 1228800 bytes, so they
        // start at 0, 1228800 and 2457600, the offsets End works out again from the buffer's
        // index.
        pool_ = wayland::ShmPool::Create(shm_, bytes * kBuffers);
        for (int i = 0; i < kBuffers && pool_; ++i) {
            buffers_[i].buffer = pool_->MakeBuffer(bytes * static_cast<std::size_t>(i), width, height, width * 4,
                                                   WL_SHM_FORMAT_XRGB8888);
            // The listener keeps the address of this array element, so a release can clear the
            // right busy flag.
            wl_buffer_add_listener(buffers_[i].buffer, &kBuffer, &buffers_[i]);
        }
        // Each dispatch may block until events come, so the limit bounds the number of dispatches
        // and not the time.
        for (int i = 0; i < 500 && !configured_; ++i) wl_display_dispatch(display_);
    }
    ~RawShmClient() override
    {
        // Things go before what they were made from: the frame before its surface, and the
        // connection last because the other calls still need it.
        for (auto& b : buffers_)
            if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
        pool_.reset();
        if (frame_ != nullptr) libdecor_frame_unref(frame_);
        if (surface_ != nullptr) wl_surface_destroy(surface_);
        if (decor_ != nullptr) libdecor_unref(decor_);
        if (shm_ != nullptr) wl_shm_destroy(shm_);
        if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        if (display_ != nullptr) wl_display_disconnect(display_);
    }
    // Both are asked for, because a configure can arrive even when the pool could not be made.
    bool ok() const { return configured_ && pool_ != nullptr; }

    std::uint8_t* Begin() override { return frame_memory_.data(); }
    bool End() override
    {
        // A buffer the compositor has let go of, waiting for one as a client must.
        Buffer* free = nullptr;
        // With several buffers free the scan keeps the last one, so the first step takes index 2.
        // With none free, dispatch waits for events and the scan runs again; a negative result
        // means the connection failed and ends the step.
        while (free == nullptr) {
            for (auto& b : buffers_)
                if (!b.busy) free = &b;
            if (free == nullptr && wl_display_dispatch(display_) < 0) return false;
        }
        const std::size_t index = static_cast<std::size_t>(free - buffers_);
        std::uint8_t* into = pool_->data() + frame_memory_.size() * index;
        wl_surface_attach(surface_, free->buffer, 0, 0);
        if (!changed_only_ || !free->filled) {
            std::memcpy(into, frame_memory_.data(), frame_memory_.size());
            wl_surface_damage_buffer(surface_, 0, 0, width_, height_);
            free->filled = true;
        } else {
            for (const Area& a : free->behind)
                for (int y = a.y; y < a.y + a.height; ++y) {
                    // The same offset serves both memories because both have rows of width_ * 4
                    // bytes. At width 640, the point (10, 2) lies at (2 * 640 + 10) * 4 = 5160.
                    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                            static_cast<std::size_t>(a.x)) *
                                           4;
                    std::memcpy(into + at, frame_memory_.data() + at, static_cast<std::size_t>(a.width) * 4);
                }
            for (const Area& a : changed_) wl_surface_damage_buffer(surface_, a.x, a.y, a.width, a.height);
        }
        free->behind.clear();
        for (auto& b : buffers_)
            if (&b != free) b.behind.insert(b.behind.end(), changed_.begin(), changed_.end());
        wl_surface_commit(surface_);
        // From the commit on the compositor may read this buffer, so it must not be written until
        // kBuffer's release handler clears the flag.
        free->busy = true;
        return wl_display_flush(display_) >= 0;
    }
    void Changed(const std::vector<Area>& parts) override { changed_ = parts; }
    std::size_t pitch() const override { return static_cast<std::size_t>(width_) * 4; }
    std::size_t bytes_per_pixel() const override { return 4; }
    void Pump() override
    {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        // Requests are sent before looking for events, so none is left waiting in the client. A
        // successful prepare_read must be followed by either a read or a cancel; the poll with
        // timeout 0 picks one without blocking.
        wl_display_flush(display_);
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0) wl_display_read_events(display_);
        else wl_display_cancel_read(display_);
        // Reading only queues the events; their handlers, the buffer release among them, run here.
        wl_display_dispatch_pending(display_);
    }

private:
    static constexpr int kBuffers = 3;
    struct Buffer {
        wl_buffer* buffer = nullptr;
        bool busy = false;
        bool filled = false;       // once, all of the frame
        std::vector<Area> behind;  // changed since it was last filled
    };

    static const wl_registry_listener kRegistry;
    static const wl_buffer_listener kBuffer;
    // These two are not const because libdecor takes plain pointers to its interfaces.
    static libdecor_interface kDecor;
    static libdecor_frame_interface kFrame;

    int width_;
    int height_;
    bool changed_only_;
    std::vector<Area> changed_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    libdecor* decor_ = nullptr;
    wl_surface* surface_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    std::unique_ptr<wayland::ShmPool> pool_;
    Buffer buffers_[kBuffers];
    std::vector<std::uint8_t> frame_memory_;
    bool configured_ = false;
};

const wl_registry_listener RawShmClient::kRegistry = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
            // Version 4 of wl_compositor is the first whose surfaces know damage_buffer, which End
            // calls.
            auto* self = static_cast<RawShmClient*>(data);
            if (std::strcmp(interface, "wl_compositor") == 0)
                self->compositor_ =
                    static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
            else if (std::strcmp(interface, "wl_shm") == 0)
                self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const wl_buffer_listener RawShmClient::kBuffer = {
    .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
};

libdecor_interface RawShmClient::kDecor = [] {
    libdecor_interface i{};
    i.error = [](libdecor*, libdecor_error, const char*) {};
    return i;
}();

libdecor_frame_interface RawShmClient::kFrame = vcl::FrameInterface(
    [](libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
        // The state answers with the client's own size whatever the configuration suggests, so the
        // buffers, made once for that size, keep fitting. Setting configured_ ends the
        // constructor's wait.
        auto* self = static_cast<RawShmClient*>(data);
        libdecor_state* state = libdecor_state_new(self->width_, self->height_);
        libdecor_frame_commit(frame, state, configuration);
        libdecor_state_free(state);
        self->configured_ = true;
    },
    [](libdecor_frame*, void*) {},
    [](libdecor_frame*, void* data) { wl_surface_commit(static_cast<RawShmClient*>(data)->surface_); });

}  // namespace

std::unique_ptr<Way> MakeRawShmWay(int width, int height, bool changed_only, std::string& error)
{
    // A constructor cannot return a failure, so ok() is asked instead. On the null path the
    // destructor releases whatever had been made.
    auto way = std::make_unique<RawShmClient>(width, height, changed_only);
    if (!way->ok()) {
        error = "no compositor with wl_shm, or no configure";
        return nullptr;
    }
    return way;
}

}  // namespace bench
