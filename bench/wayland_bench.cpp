// What a Lock + Unlock, and the demo's frame, cost on a Wayland compositor (weston
// headless, which bench/run.sh starts with XWayland): the display library as a native
// client, against a raw wl_shm client that copies its frame into a buffer the compositor
// has released and commits it, and the display library through XWayland on the same
// weston. Every step is paced at the demo's 20 ms, so that the compositor shows each one;
// the ways take turns in shuffled rounds, a block of steps each, and each block's client
// CPU and compositor CPU (weston's, and XWayland's for the XWayland way) per step go to
// standard output as one line: CASE WAY ROUND CLIENT_NS COMPOSITOR_NS.
//   scanpane_wayland_bench     WAYLAND_DISPLAY, XDG_RUNTIME_DIR: the compositor;
//   DISPLAY: its XWayland; SCANPANE_BENCH_COMPOSITOR_PID, SCANPANE_BENCH_XWAYLAND_PID;
//   SCANPANE_BENCH_ROUNDS (default 10)
#include <libdecor.h>
#include <poll.h>
#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cost_meter.h"
#include "demo_frame.h"
#include "scanpane/ddraw/ddraw.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"
#include "vcl/wayland_decor.h"
#include "vcl/wayland_window_system.h"
#include "way.h"
#include "wayland/shm_pool.h"

namespace bench {
namespace {

using kernel::POINT;
using kernel::RECT;

// In nanoseconds, to be set against WallNs. A step that took 3 ms is followed by a sleep of 17 ms;
// one that took longer than 20 ms is followed by none.
constexpr double kFrameNs = 20e6;
// Also the divisor of the per-step figures, so a block that breaks off early is not reported. At
// 20 ms a step, a block lasts about 200 ms.
constexpr int kStepsPerBlock = 10;

// One way of putting a frame on screen. Run calls Begin, draws through the pointer it got, calls
// Changed when it drew, then End and Pump. A null from Begin or a false from End marks the block
// as failed.
struct Step {
    virtual ~Step() = default;
    virtual std::uint8_t* Begin() = 0;
    // The parts of the rectangle the step changed, told before End, for the ways that
    // take dirty rectangles as a program that knows them would hand them over.
    virtual void Changed(const std::vector<Area>& parts) { (void)parts; }
    virtual bool End() = 0;
    // Bytes from one row to the next. Ask after Begin, since a way may learn it from the lock
    // itself.
    virtual std::size_t pitch() const = 0;
    virtual void Pump() = 0;   // the events that came: releases, frame callbacks
};

// ---- the display library, native ----

class OursOnWayland final : public Step {
public:
    // told_rects: each unlock is told the parts the step changed and presents those alone.
    // left: where the form is placed, apart from the other forms a present would reach.
    OursOnWayland(vcl::TApplication& app, int width, int height, bool told_rects = false, int left = 0)
        : app_(app), told_rects_(told_rects)
    {
        app.CreateForm(form_);
        // The bounds take in the window frame, so that the client area comes out at width by
        // height.
        form_->SetBounds(left, 0, width + vcl::kFrameWidth, height + vcl::kFrameHeight);
        form_->SetCaption("ours");
        form_->Show();
        // Waits up to about a second (500 turns of 2 ms) for the window to come up. Messages must
        // be processed meanwhile, or the form would not learn of it. If it stays hidden, ok() is
        // false and Run leaves this way out.
        for (int i = 0; i < 500 && !form_->WindowViewable(); ++i) {
            app_.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (ddraw::DirectDrawCreate(nullptr, &object_, nullptr) != ddraw::DD_OK || object_ == nullptr) return;
        object_->SetCooperativeLevel(1, ddraw::DDSCL_NORMAL);
        ddraw::DDSURFACEDESC request{};
        request.dwSize = sizeof request;
        request.ddsCaps.dwCaps = ddraw::DDSCAPS_PRIMARYSURFACE;
        object_->CreateSurface(&request, &surface_, nullptr);
        // Taken once, after the wait, in surface coordinates; Begin and Changed both build on it,
        // so the form must stay where it is. An origin of (5, 30) with 366x270 gives left 5, top
        // 30, right 371, bottom 300.
        const POINT origin = form_->ClientOrigin();
        rect_ = RECT{origin.x, origin.y, origin.x + width, origin.y + height};
    }
    ~OursOnWayland() override
    {
        // The surface goes before the object that created it, and the form last. Either pointer is
        // still null when the constructor returned early.
        if (surface_ != nullptr) surface_->Release();
        if (object_ != nullptr) object_->Release();
        delete form_;
    }
    bool ok() const { return surface_ != nullptr && form_->WindowViewable(); }

    std::uint8_t* Begin() override
    {
        // Starts from a cleared descriptor at each step. What Lock fills in stays until End, which
        // hands lpSurface back, and pitch() reads it in between.
        desc_ = ddraw::DDSURFACEDESC{};
        desc_.dwSize = sizeof desc_;
        // Lock gets a copy, so rect_ keeps its value for Changed and for the next step.
        RECT r = rect_;
        if (surface_->Lock(&r, &desc_, 0, nullptr) != ddraw::DD_OK) return nullptr;
        return static_cast<std::uint8_t*>(desc_.lpSurface);
    }
    void Changed(const std::vector<Area>& parts) override
    {
        told_.clear();
        // From frame coordinates with a size to surface coordinates with exclusive right and
        // bottom edges: with rect_.left at 5, a part at x 10 and 8 wide becomes left 15, right 23.
        for (const Area& a : parts)
            told_.push_back(RECT{rect_.left + a.x, rect_.top + a.y, rect_.left + a.x + a.width,
                                 rect_.top + a.y + a.height});
    }
    bool End() override
    {
        if (!told_rects_) return surface_->Unlock(desc_.lpSurface) == ddraw::DD_OK;
        const auto count = static_cast<kernel::DWORD>(told_.size());
        return surface_->UnlockRects(desc_.lpSurface, told_.data(), count) == ddraw::DD_OK;
    }
    std::size_t pitch() const override { return static_cast<std::size_t>(desc_.lPitch); }
    void Pump() override { app_.ProcessMessages(); }

private:
    vcl::TApplication& app_;
    bool told_rects_ = false;
    std::vector<RECT> told_;   // in surface coordinates
    vcl::TForm* form_ = nullptr;
    ddraw::IDirectDraw* object_ = nullptr;
    ddraw::IDirectDrawSurface* surface_ = nullptr;
    RECT rect_{};
    ddraw::DDSURFACEDESC desc_{};
};

// ---- a raw wl_shm client, as a program would write one with libdecor ----

class RawShmClient final : public Step {
public:
    // changed_only: each buffer gets only the parts changed since it was last filled, and
    // a commit damages only the parts the step changed.
    RawShmClient(int width, int height, bool changed_only)
        : width_(width), height_(height), changed_only_(changed_only)
    {
        // A connection of its own, apart from the one the display library uses. A null name makes
        // libwayland take the display from WAYLAND_DISPLAY.
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistry, this);
        // The registry announces its globals during this round trip, and kRegistry binds them, so
        // compositor_ and shm_ can be tested right after it.
        wl_display_roundtrip(display_);
        if (compositor_ == nullptr || shm_ == nullptr) return;
        decor_ = libdecor_new(display_, &kDecor);
        surface_ = wl_compositor_create_surface(compositor_);
        frame_ = libdecor_decorate(decor_, surface_, &kFrame, this);
        libdecor_frame_set_title(frame_, "raw");
        libdecor_frame_map(frame_);
        // A commit with no buffer attached: under xdg-shell a surface must have its first
        // configure answered before it may carry a buffer.
        wl_surface_commit(surface_);
        // Four bytes a pixel: 366x270 takes 395280 bytes, and the pool of three such buffers
        // 1185840.
        frame_memory_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const std::size_t bytes = frame_memory_.size();
        pool_ = wayland::ShmPool::Create(shm_, bytes * kBuffers);
        // Buffer i starts at i times the frame size, the same offset End computes. The listener
        // keeps a pointer into buffers_, so this object must not move once built; Run holds it by
        // unique_ptr.
        for (int i = 0; i < kBuffers && pool_; ++i) {
            buffers_[i].buffer = pool_->MakeBuffer(bytes * static_cast<std::size_t>(i), width, height, width * 4,
                                                   WL_SHM_FORMAT_XRGB8888);
            wl_buffer_add_listener(buffers_[i].buffer, &kBuffer, &buffers_[i]);
        }
        // The configure callback sets configured_ from within dispatch. The limit counts
        // dispatches, not time, as wl_display_dispatch blocks until events come.
        for (int i = 0; i < 500 && !configured_; ++i) wl_display_dispatch(display_);
    }
    ~RawShmClient() override
    {
        for (auto& b : buffers_)
            if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
        // Reset by hand, because as a member it would otherwise be destroyed after this body, when
        // the connection is already closed.
        pool_.reset();
        if (frame_ != nullptr) libdecor_frame_unref(frame_);
        if (surface_ != nullptr) wl_surface_destroy(surface_);
        if (decor_ != nullptr) libdecor_unref(decor_);
        // Last, since the objects above belong to this connection.
        if (display_ != nullptr) wl_display_disconnect(display_);
    }
    bool ok() const { return configured_ && pool_ != nullptr; }

    // The client draws into memory of its own, not into a shared buffer, which the compositor may
    // still be reading. The frame also stays whole from step to step, so a buffer can be filled
    // from it at End.
    std::uint8_t* Begin() override { return frame_memory_.data(); }
    bool End() override
    {
        // A buffer the compositor has let go of, waiting for one as a client must.
        Buffer* free = nullptr;
        while (free == nullptr) {
            // There is no break, so the last idle buffer wins: with 0 and 2 idle, 2 is taken. With
            // none idle, dispatch blocks until events arrive, and a release among them clears a
            // busy flag; a negative result means the connection failed.
            for (auto& b : buffers_)
                if (!b.busy) free = &b;
            if (free == nullptr && wl_display_dispatch(display_) < 0) return false;
        }
        const std::size_t index = static_cast<std::size_t>(free - buffers_);
        std::uint8_t* into = pool_->data() + frame_memory_.size() * index;
        wl_surface_attach(surface_, free->buffer, 0, 0);
        // A buffer used for the first time holds no frame yet, so even with changed_only_ it gets
        // all of it, and the whole surface is damaged.
        if (!changed_only_ || !free->filled) {
            std::memcpy(into, frame_memory_.data(), frame_memory_.size());
            wl_surface_damage_buffer(surface_, 0, 0, width_, height_);
            free->filled = true;
        } else {
            for (const Area& a : free->behind)
                for (int y = a.y; y < a.y + a.height; ++y) {
                    // Byte offset of the row's first pixel, good for both memories since they
                    // share one pitch. For a width of 366, y 2 and x 10 give (732 + 10) * 4 =
                    // 2968.
                    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                            static_cast<std::size_t>(a.x)) * 4;
                    std::memcpy(into + at, frame_memory_.data() + at, static_cast<std::size_t>(a.width) * 4);
                }
            for (const Area& a : changed_) wl_surface_damage_buffer(surface_, a.x, a.y, a.width, a.height);
        }
        free->behind.clear();
        for (auto& b : buffers_)
            if (&b != free) b.behind.insert(b.behind.end(), changed_.begin(), changed_.end());
        wl_surface_commit(surface_);
        // From the commit on the compositor may read this memory, so it must not be written until
        // the release event clears the flag. That event is handled in a later dispatch on this
        // thread, so it cannot come before this line.
        free->busy = true;
        // The requests so far are only queued in the client. Flushing sends them now, within this
        // step, rather than at some later dispatch.
        return wl_display_flush(display_) >= 0;
    }
    void Changed(const std::vector<Area>& parts) override { changed_ = parts; }
    std::size_t pitch() const override { return static_cast<std::size_t>(width_) * 4; }
    // Takes in what has arrived without ever waiting for more. wl_display_prepare_read refuses
    // while events are still queued, so these are dispatched first until it agrees.
    void Pump() override
    {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // A zero timeout makes poll return at once. After a successful prepare_read, either a read
        // or a cancel must follow, or other readers of the display would be left waiting.
        if (poll(&fd, 1, 0) > 0) wl_display_read_events(display_);
        else wl_display_cancel_read(display_);
        wl_display_dispatch_pending(display_);
    }

private:
    static constexpr int kBuffers = 3;
    struct Buffer {
        wl_buffer* buffer = nullptr;
        bool busy = false;
        bool filled = false;         // once, all of the frame
        std::vector<Area> behind;    // changed since it was last filled
    };

    // libwayland and libdecor keep pointers to these tables rather than copies, so they are static
    // and outlive the objects they serve.
    static const wl_registry_listener kRegistry;
    static const wl_buffer_listener kBuffer;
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
            auto* self = static_cast<RawShmClient*>(data);
            // Version 4 of wl_compositor is needed because its surfaces are the first to have
            // damage_buffer, which End calls.
            if (std::strcmp(interface, "wl_compositor") == 0)
                self->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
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
        auto* self = static_cast<RawShmClient*>(data);
        // Answers with the client's own size whatever the configuration suggests, because the
        // buffers were made for exactly that size. The commit acknowledges the configuration;
        // setting configured_ then ends the constructor's wait.
        libdecor_state* state = libdecor_state_new(self->width_, self->height_);
        libdecor_frame_commit(frame, state, configuration);
        libdecor_state_free(state);
        self->configured_ = true;
    },
    [](libdecor_frame*, void*) {},
    [](libdecor_frame*, void* data) { wl_surface_commit(static_cast<RawShmClient*>(data)->surface_); });

// ---- the display library through XWayland ----

class OursThroughXWayland final : public Step {
public:
    explicit OursThroughXWayland(const Area& area)
    {
        std::string error;
        // On failure way_ stays null and the reason goes to standard error; ok() then keeps this
        // way out of the rounds.
        way_ = MakeLibraryWay(LibraryTransfer::SharedPixmap, true, area, error);
        if (!way_) std::fprintf(stderr, "XWayland way: %s\n", error.c_str());
    }
    bool ok() const { return way_ != nullptr; }
    std::uint8_t* Begin() override { return way_->Begin(); }
    bool End() override { return way_->End(); }
    std::size_t pitch() const override { return way_->pitch(); }
    void Pump() override {}

private:
    std::unique_ptr<Way> way_;
};

struct NamedStep {
    std::string name;
    std::unique_ptr<Step> step;
    std::vector<pid_t> servers;   // whose CPU counts with this way's
    int phase = 0;                // of its next frame: each way's frames follow one another
};

int Run()
{
    // Text that is not a number reads as 0, which runs no rounds and prints no result lines.
    const int rounds = std::getenv("SCANPANE_BENCH_ROUNDS") ? std::atoi(std::getenv("SCANPANE_BENCH_ROUNDS")) : 10;
    const pid_t weston = std::getenv("SCANPANE_BENCH_COMPOSITOR_PID") ? std::atoi(std::getenv("SCANPANE_BENCH_COMPOSITOR_PID")) : 0;
    const pid_t xwayland = std::getenv("SCANPANE_BENCH_XWAYLAND_PID") ? std::atoi(std::getenv("SCANPANE_BENCH_XWAYLAND_PID")) : 0;
    auto system = vcl::OpenWaylandWindowSystem();
    if (!system) {
        std::fprintf(stderr, "scanpane_wayland_bench: no Wayland compositor\n");
        return 1;
    }
    vcl::TApplication app(std::move(system));
    vcl::ApplicationScope scope(&app);
    struct Case {
        const char* name;
        int width;
        int height;
        bool frame;
    };
    const Case cases[] = {{"lock/366x270", 366, 270, false}, {"lock/1920x1080", 1920, 1080, false},
                          {"frame/366x270", 366, 270, true}};
    // A fixed seed, so that runs of the same program shuffle the ways in the same order.
    std::minstd_rand random(7);
    for (const Case& c : cases) {
        // Lives for one case, so its windows and connections are gone before the next case opens
        // its own, and before app, which the forms refer to.
        std::vector<NamedStep> ways;
        auto ours = std::make_unique<OursOnWayland>(app, c.width, c.height);
        if (ours->ok()) ways.push_back({"ours", std::move(ours), {weston}});
        auto raw = std::make_unique<RawShmClient>(c.width, c.height, false);
        if (raw->ok()) ways.push_back({"raw_shm", std::move(raw), {weston}});
        if (c.frame) {
            auto changed = std::make_unique<RawShmClient>(c.width, c.height, true);
            if (changed->ok()) ways.push_back({"raw_shm_changed", std::move(changed), {weston}});
            // Placed to the right of the first form, whose width is c.width + kFrameWidth, with a
            // gap of 16 pixels, so the two do not overlap.
            auto told = std::make_unique<OursOnWayland>(app, c.width, c.height, true, c.width + vcl::kFrameWidth + 16);
            if (told->ok()) ways.push_back({"ours_changed", std::move(told), {weston}});
        }
        auto xw = std::make_unique<OursThroughXWayland>(Area{0, 0, c.width, c.height});
        if (xw->ok()) ways.push_back({"ours_xwayland", std::move(xw), {weston, xwayland}});
        // Indexes are shuffled instead of the ways themselves. The shuffle works on the order left
        // by the round before.
        std::vector<std::size_t> order(ways.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (int round = 0; round < rounds; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            for (std::size_t index : order) {
                NamedStep& way = ways[index];
                // One meter for each server process of this way, made before the client's clock is
                // read so that setting them up is not charged to the client.
                std::vector<std::unique_ptr<CostMeter>> meters;
                for (pid_t server : way.servers) meters.push_back(std::make_unique<CostMeter>(server));
                const double client_start = ProcessCpuNs();
                for (auto& meter : meters) meter->Start();
                bool failed = false;
                for (int step = 0; step < kStepsPerBlock && !failed; ++step) {
                    const double slot = WallNs();
                    std::uint8_t* memory = way.step->Begin();
                    if (memory == nullptr) {
                        failed = true;
                        break;
                    }
                    // The lock cases draw nothing and report no changed parts, leaving just the
                    // cost of Begin, End and Pump.
                    if (c.frame) {
                        DrawDemoFrame(memory, way.step->pitch(), c.width, c.height, 4, way.phase);
                        // Going from one frame to the next alters two sets of dots: those of the
                        // previous phase, which vanish, and those of the new one. At phase 5 the
                        // list holds the dots of 4 and then of 5.
                        std::vector<Area> changed = DemoFrameDots(c.width, c.height, 4, way.phase - 1);
                        const std::vector<Area> now = DemoFrameDots(c.width, c.height, 4, way.phase);
                        changed.insert(changed.end(), now.begin(), now.end());
                        way.step->Changed(changed);
                        // Wraps from 1023 to 0; the mask does this because 1024 is a power of two.
                        way.phase = (way.phase + 1) & 1023;
                    }
                    failed = !way.step->End();
                    way.step->Pump();
                    const double left = kFrameNs - (WallNs() - slot);
                    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<long long>(left)));
                }
                // Stopped after the last step's sleep, so that compositor work done in the rest of
                // that slot is still counted.
                for (auto& meter : meters) meter->Stop();
                const double client = (ProcessCpuNs() - client_start) / kStepsPerBlock;
                double compositor = 0;
                // Sums the servers: blocks of 5 ms in weston and 3 ms in XWayland give 500000 +
                // 300000 = 800000 ns a step.
                for (auto& meter : meters) compositor += meter->total().server_ns / kStepsPerBlock;
                // Failures go to standard error, so standard output holds complete blocks alone.
                // The way stays in the rotation and is tried again in the next round.
                if (failed) std::fprintf(stderr, "%s %s failed\n", c.name, way.name.c_str());
                else std::printf("%s\t%s\t%d\t%.0f\t%.0f\n", c.name, way.name.c_str(), round, client, compositor);
            }
        }
    }
    return 0;
}

}  // namespace
}  // namespace bench

int main() { return bench::Run(); }
