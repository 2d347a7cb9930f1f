// The display driver for a Wayland compositor. The primary surface is the first output,
// in its own pixels; its memory is a memfd pool laid out as the whole screen, one for each
// memory the compositor's holding needs, and each of the program's windows is shown from a
// buffer over the rectangle of that memory where its client area lies: a present copies
// nothing, the compositor reads the pixels where the lock handed them out. Only the rows
// that locks and windows use take the system's pages. A memory the compositor may still
// read is never handed out; a lock takes one it has let go of, brought up to date from
// the newest, which then holds the screen as of the lock for the finder to compare with.
#include "wayland/display_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ddraw/failure_note.h"
#include "ddraw/rect.h"
#include "ddraw/rect_merge.h"
#include "wayland/connection.h"
#include "wayland/shm_pool.h"

namespace ddraw {
namespace {

constexpr const char* kFormatVariable = "SCANPANE_WAYLAND_FORMAT";

struct Format {
    const char* name;
    std::uint32_t shm;
    PixelFormat pixel;
};

constexpr Format kFormats[] = {
    {"xrgb8888", WL_SHM_FORMAT_XRGB8888, {DDPF_RGB, 32, 0x00FF0000, 0x0000FF00, 0x000000FF}},
    {"rgb565", WL_SHM_FORMAT_RGB565, {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F}},
    {"xrgb2101010", WL_SHM_FORMAT_XRGB2101010, {DDPF_RGB, 32, 0x3FF00000, 0x000FFC00, 0x000003FF}},
};

class WaylandDisplayDevice;

// One buffer of the pool: a program surface's client area in one of the memories.
struct Buffer {
    WaylandDisplayDevice* device = nullptr;
    wl_buffer* buffer = nullptr;
    int memory = 0;
    bool held = false;     // committed, and not yet released by the compositor
    bool retired = false;  // its surface moved or went: destroyed once released
};

// A client area copied out of the memory with its rows packed: what a surface shows first
// at each new size, until the compositor releases it.
struct PackedCopy {
    WaylandDisplayDevice* device = nullptr;
    std::unique_ptr<wayland::ShmPool> pool;
    wl_buffer* buffer = nullptr;
};

// A program surface as the device presents into it.
struct Target {
    wayland::ProgramSurface seen;
    std::vector<Buffer*> buffers;  // by memory, made at the first present from it
    wl_callback* frame = nullptr;  // the last commit's, until the compositor shows it
    bool waiting = false;          // presented since, to be committed when it does
    int unshown = 0;               // presents since the compositor last showed a frame
    std::vector<RECT> damage;      // in buffer pixels, not yet committed
    bool packed = true;            // the next commit shows a packed copy (see CommitPacked)
};

// Damage rectangles a commit carries at most, and what one costs the compositor beyond
// the pixels it repaints (in pixels).
constexpr std::size_t kMostDamage = 64;
constexpr std::int64_t kDamageCost = 16;
// Presents in a row that the compositor did not show before a window counts as hidden.
constexpr int kUnshownPresents = 5;
// Parts kept of what another memory presented since a memory was current; more become their bounds.
constexpr std::size_t kMostStale = 256;

class WaylandDisplayDevice final : public DisplayDevice {
public:
    WaylandDisplayDevice(std::shared_ptr<wayland::Connection> connection, const DisplayMode& mode,
                         std::uint32_t shm_format, int memories)
        : connection_(std::move(connection)),
          mode_(mode),
          shm_format_(shm_format),
          most_memories_(static_cast<std::size_t>(std::max(1, memories)))
    {}

    ~WaylandDisplayDevice() override
    {
        for (Target& target : targets_) Drop(target);
        for (Buffer* buffer : retired_) Destroy(buffer);
        for (PackedCopy* copy : copies_) Destroy(copy);
        connection_->Flush();
    }

    const DisplayMode& Mode() const override { return mode_; }
    bool HasPalette() const override { return false; }
    std::int64_t PartCost() const override { return kDamageCost; }

    // A compositor sends no frame callback for a surface it does not show (another
    // workspace, minimised): a few presents without one mean the window is hidden.
    bool Showing(const RECT& rect) override
    {
        Follow();
        for (const Target& target : targets_) {
            const wayland::ProgramSurface& s = target.seen;
            const RECT area{s.x, s.y, s.x + static_cast<LONG>(s.width), s.y + static_cast<LONG>(s.height)};
            if (s.viewable && !Empty(Intersect(rect, area)) && target.unshown < kUnshownPresents) return true;
        }
        return false;
    }

    HRESULT OpenPrimary() override
    {
        if (!memories_.empty()) return DD_OK;
        if (connection_->broken()) return DDERR_SURFACELOST;
        return MakeMemory() ? DD_OK : DDERR_OUTOFMEMORY;
    }

    BYTE* Memory() override { return memories_.empty() ? nullptr : Base(current_); }

    // Valid from the lock's fetch to its unlock: nothing writes another memory while a
    // lock is out, since a lock changes memories only when none is.
    const BYTE* Reference(const RECT& rect) override
    {
        for (std::size_t i = 0; i < memories_.size(); ++i) {
            if (static_cast<int>(i) == current_) continue;
            const std::vector<RECT>& stale = memories_[i].stale;
            if (std::none_of(stale.begin(), stale.end(), [&](const RECT& s) { return !Empty(Intersect(s, rect)); }))
                return Base(static_cast<int>(i));
        }
        return nullptr;
    }

    HRESULT Fetch(const RECT& rect, RECT& written) override
    {
        // Nothing but the program writes the memories: a memory brought up to date holds
        // what the last present showed.
        written = RECT{};
        if (const HRESULT usable = Usable(rect); usable != DD_OK) return usable;
        Follow();
        if (!UseRows(rect.top, rect.bottom)) return DDERR_OUTOFMEMORY;
        locked_ = Union(locked_, rect);
        // Nobody else draws into the program's buffers: what the memory holds is what
        // its windows show. A memory the compositor may still read must be left, and
        // only while no other lock holds an address into it: nothing is committed while
        // a lock is out, so the memory those locks write stays the current one. Where
        // another is free anyway, the lock takes it, so that the one it leaves holds
        // the screen as of the lock, unwritten until the unlock (see Reference).
        const bool held = memories_[static_cast<std::size_t>(current_)].held > 0;
        if (locks_out_ > 0) {
            if (held) return DDERR_SURFACEBUSY;
        } else if (int free = FreeMemory(held); free >= 0) {
            BringUpToDate(free);
            current_ = free;
        } else if (held) {
            return connection_->broken() ? DDERR_SURFACELOST : DDERR_SURFACEBUSY;
        }
        ++locks_out_;
        return DD_OK;
    }

    // Nothing of the lock is shown, but what other unlocks sent may now be committed.
    void Abandoned(const RECT&) override { Present({}); }

    HRESULT Present(const std::vector<RECT>& parts) override
    {
        locks_out_ = std::max(0, locks_out_ - 1);
        if (memories_.empty()) return DDERR_INVALIDOBJECT;
        if (Lost()) return DDERR_SURFACELOST;
        for (const RECT& rect : parts)
            if (const HRESULT usable = Usable(rect); usable != DD_OK) return usable;
        Follow();
        for (Target& target : targets_) {
            const wayland::ProgramSurface& s = target.seen;
            if (!s.viewable) continue;
            const RECT area{s.x, s.y, s.x + static_cast<LONG>(s.width), s.y + static_cast<LONG>(s.height)};
            for (const RECT& rect : parts) {
                const RECT part = Intersect(rect, area);
                if (Empty(part)) continue;
                target.damage.push_back(RECT{part.left - s.x, part.top - s.y, part.right - s.x, part.bottom - s.y});
            }
            // Presents that wait for the compositor add up: merged where that wastes least.
            if (target.damage.size() > kMostDamage) MergeRects(target.damage, kMostDamage, kDamageCost);
            // A surface shown again, or one whose commit waited for a lock, is committed
            // even when nothing changed in it. At most one commit waits for the compositor;
            // a hidden window gets no frame callback, so nothing piles up while unseen.
            // The compositor may read any pixel of a committed buffer, so nothing is
            // committed while another lock may still be writing the memory: the last
            // unlock commits what every unlock since sent.
            if (target.damage.empty()) continue;
            if (target.frame != nullptr) {
                target.waiting = true;
                ++target.unshown;
            } else if (locks_out_ == 0) Commit(target);
        }
        // The other memories no longer hold what the screen shows there.
        for (std::size_t i = 0; i < memories_.size(); ++i) {
            if (static_cast<int>(i) == current_ || parts.empty()) continue;
            std::vector<RECT>& stale = memories_[i].stale;
            stale.insert(stale.end(), parts.begin(), parts.end());
            // A memory not current for long (a window hidden, never committed) gathers
            // parts at every present: beyond a few hundred, their bounds.
            if (stale.size() > kMostStale) {
                RECT bounds = stale.front();
                for (const RECT& r : stale) bounds = Union(bounds, r);
                stale.assign(1, bounds);
            }
        }
        return connection_->Flush() ? DD_OK : DDERR_SURFACELOST;
    }

    bool Lost() override
    {
        if (connection_->broken()) return true;
        // The output's size changed: the memory no longer matches the screen, for good.
        const int width = connection_->output_width();
        const int height = connection_->output_height();
        if (width > 0 && height > 0 &&
            (static_cast<DWORD>(width) != mode_.width || static_cast<DWORD>(height) != mode_.height))
            lost_ = true;
        return lost_;
    }

    void Released(Buffer* buffer)
    {
        if (buffer->held) {
            buffer->held = false;
            --memories_[static_cast<std::size_t>(buffer->memory)].held;
        }
        if (buffer->retired) {
            std::erase(retired_, buffer);
            Destroy(buffer);
        }
    }

    void Released(PackedCopy* copy)
    {
        std::erase(copies_, copy);
        Destroy(copy);
    }

    void Shown(wl_callback* callback)
    {
        wl_surface* shown = nullptr;
        for (Target& target : targets_) {
            if (target.frame != callback) continue;
            DropFrame(target);
            target.unshown = 0;
            shown = target.seen.surface;
            break;
        }
        if (shown == nullptr) return;
        // A configure dispatched just before may have resized the window, and the form
        // has acked it: what is committed now must be a buffer of the new size.
        Follow();
        for (Target& target : targets_) {
            // The newest frame waits for no lock: a caller holding one may be writing it.
            if (target.seen.surface == shown && target.waiting && locks_out_ == 0) Commit(target);
        }
        connection_->Flush();
    }

private:
    struct MemoryState {
        std::unique_ptr<wayland::ShmPool> pool;
        int held = 0;             // buffers over it that the compositor may still read
        std::vector<RECT> stale;  // what was presented from other memories since it was current
    };

    std::size_t RowBytes() const { return static_cast<std::size_t>(mode_.pitch); }
    std::size_t MemoryBytes() const { return RowBytes() * mode_.height; }
    BYTE* Base(int memory) const { return memories_[static_cast<std::size_t>(memory)].pool->data(); }

    // One more memory, its used rows reserved and what locks wrote listed as stale: false
    // when it cannot be had. One row more than the screen: the compositor checks whole
    // rows of a buffer, and the last one of a window at the screen's right edge ends past
    // the screen.
    bool MakeMemory()
    {
        MemoryState state;
        state.pool =
            wayland::ShmPool::Create(connection_->shm(), MemoryBytes() + RowBytes(), wayland::ShmPool::Pages::OnDemand);
        if (!state.pool) return false;
        for (LONG top = 0; top < static_cast<LONG>(used_rows_.size());) {
            LONG bottom = top;
            while (bottom < static_cast<LONG>(used_rows_.size()) && used_rows_[static_cast<std::size_t>(bottom)])
                ++bottom;
            if (bottom > top && !state.pool->Reserve(static_cast<std::size_t>(top) * RowBytes(),
                                                     static_cast<std::size_t>(bottom - top) * RowBytes()))
                return false;
            top = bottom + 1;
        }
        // Only locks write the memories: elsewhere a new one holds the zeros all do.
        if (!Empty(locked_)) state.stale.push_back(locked_);
        memories_.push_back(std::move(state));
        return true;
    }

    // Rows top to bottom (the one past the screen included) take their pages in every
    // memory, once: what a lock hands out or a window shows never faults for want of them.
    bool UseRows(LONG top, LONG bottom)
    {
        if (used_rows_.empty()) used_rows_.assign(static_cast<std::size_t>(mode_.height) + 1, false);
        top = std::max<LONG>(top, 0);
        bottom = std::min(bottom, static_cast<LONG>(used_rows_.size()));
        for (LONG y = top; y < bottom;) {
            if (used_rows_[static_cast<std::size_t>(y)]) {
                ++y;
                continue;
            }
            LONG end = y;
            while (end < bottom && !used_rows_[static_cast<std::size_t>(end)]) ++end;
            for (const MemoryState& memory : memories_)
                if (!memory.pool->Reserve(static_cast<std::size_t>(y) * RowBytes(),
                                          static_cast<std::size_t>(end - y) * RowBytes()))
                    return false;
            std::fill(used_rows_.begin() + y, used_rows_.begin() + end, true);
            y = end;
        }
        return true;
    }

    HRESULT Usable(const RECT& rect)
    {
        if (memories_.empty()) return DDERR_INVALIDOBJECT;
        if (Lost()) return DDERR_SURFACELOST;
        if (!WithinSurface(rect, mode_.width, mode_.height)) return DDERR_INVALIDPARAMS;
        return DD_OK;
    }

    // A memory other than the current one that the compositor has let go of. A second
    // is made when there is one only (the current then holds the screen for Reference,
    // where a finder would keep a copy of its own). Where the current one is held
    // (`needed`), one more is made while fewer than the most exist, else one is waited
    // for a bounded time; -1 when none comes (or the compositor went), or none is free
    // and none is needed.
    int FreeMemory(bool needed)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaylandBusyWaitMs);
        bool looked = false;
        for (;;) {
            int best = -1;
            for (std::size_t i = 0; i < memories_.size(); ++i) {
                if (static_cast<int>(i) == current_ || memories_[i].held > 0) continue;
                // The one with the least to bring up to date.
                const std::int64_t area = StaleArea(memories_[i]);
                if (best < 0 || area < StaleArea(memories_[static_cast<std::size_t>(best)])) best = static_cast<int>(i);
            }
            if (best >= 0) return best;
            if (!needed && memories_.size() >= 2) return -1;
            // A release may have come unread: one look at the socket before more memory.
            if (memories_.size() < most_memories_ && (!needed || std::exchange(looked, true))) {
                // Memory the system could not give is not asked for again.
                if (!MakeMemory()) most_memories_ = memories_.size();
                continue;
            }
            if (!needed) return -1;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || connection_->broken()) return -1;
            connection_->Wait(memories_.size() < most_memories_ ? 0 : static_cast<int>(left.count()));
        }
    }

    static std::int64_t StaleArea(const MemoryState& state)
    {
        std::int64_t area = 0;
        for (const RECT& r : state.stale) area += Area(r);
        return area;
    }

    // Copies into memory `to` what was presented from the others since it was current:
    // the parts each present sent, so a frame of a few changed dots copies those alone.
    // Rows no lock has used hold nothing anywhere (the stale parts' bounds may span
    // some) and are left without pages.
    void BringUpToDate(int to)
    {
        MemoryState& state = memories_[static_cast<std::size_t>(to)];
        const BYTE* from = Base(current_);
        BYTE* into = Base(to);
        for (const RECT& s : state.stale) {
            const std::size_t row = static_cast<std::size_t>(s.right - s.left) * mode_.bytes_per_pixel();
            const std::size_t left = static_cast<std::size_t>(s.left) * mode_.bytes_per_pixel();
            for (LONG y = s.top; y < s.bottom; ++y) {
                if (!used_rows_[static_cast<std::size_t>(y)]) continue;
                const std::size_t at = static_cast<std::size_t>(y) * RowBytes() + left;
                std::memcpy(into + at, from + at, row);
            }
        }
        state.stale.clear();
    }

    // The surfaces as the registry has them now: a surface that moved or changed size is
    // shown from new buffers (the old ones go once the compositor lets go of them).
    void Follow()
    {
        const wayland::ProgramSurfaces& surfaces = connection_->surfaces();
        if (generation_ == surfaces.generation()) return;
        generation_ = surfaces.generation();
        const auto& all = surfaces.All();
        std::erase_if(targets_, [&](Target& target) {
            const auto now = std::find_if(all.begin(), all.end(), [&](const wayland::ProgramSurface& s) {
                return s.surface == target.seen.surface;
            });
            if (now == all.end()) {
                Drop(target);
                return true;
            }
            if (now->x != target.seen.x || now->y != target.seen.y || now->width != target.seen.width ||
                now->height != target.seen.height) {
                RetireBuffers(target);
                // A compositor that configured a new size waits for a buffer of that size
                // before it shows the window again (sway does): the next present commits
                // whatever the last one's frame callback.
                DropFrame(target);
                if (now->width != target.seen.width || now->height != target.seen.height) target.packed = true;
            }
            // Nor is a callback owed for a commit the program has since taken off the
            // screen (hidden, its buffer detached): shown again, it starts afresh.
            if (!now->viewable) DropFrame(target);
            // The registry ended it (moved and back before this look): the program is
            // drawing again, and its next present is committed.
            if (!surfaces.AwaitsFrame(target.seen.surface)) DropFrame(target);
            // Shown again, moved or resized: the next commit is all of it.
            if (now->changes != target.seen.changes) {
                target.damage.assign(1, RECT{0, 0, static_cast<LONG>(now->width), static_cast<LONG>(now->height)});
                target.packed = true;
            }
            target.seen = *now;
            return false;
        });
        for (const wayland::ProgramSurface& s : all) {
            const bool known = std::any_of(targets_.begin(), targets_.end(),
                                           [&](const Target& t) { return t.seen.surface == s.surface; });
            if (!known) {
                Target target;
                target.seen = s;
                target.buffers.assign(most_memories_, nullptr);
                target.damage.assign(1, RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)});
                targets_.push_back(std::move(target));
            }
        }
    }

    static const wl_buffer_listener kBufferListener;
    static const wl_buffer_listener kCopyListener;
    static const wl_callback_listener kFrameListener;

    Buffer* BufferFor(Target& target)
    {
        Buffer*& slot = target.buffers[static_cast<std::size_t>(current_)];
        if (slot != nullptr) return slot;
        const wayland::ProgramSurface& s = target.seen;
        // The compositor reads every row of the buffer, the one its last row ends in too.
        if (!UseRows(s.y, s.y + static_cast<LONG>(s.height) + 1)) return nullptr;
        const std::size_t offset =
            static_cast<std::size_t>(s.y) * RowBytes() + static_cast<std::size_t>(s.x) * mode_.bytes_per_pixel();
        wl_buffer* made = memories_[static_cast<std::size_t>(current_)].pool->MakeBuffer(
            offset, static_cast<int>(s.width), static_cast<int>(s.height), static_cast<int>(mode_.pitch), shm_format_);
        if (made == nullptr) return nullptr;
        auto* buffer = new Buffer{this, made, current_, false, false};
        wl_buffer_add_listener(made, &kBufferListener, buffer);
        slot = buffer;
        return buffer;
    }

    void Commit(Target& target)
    {
        target.waiting = false;
        if (target.damage.empty()) return;
        if (target.packed && CommitPacked(target)) return;
        Buffer* buffer = BufferFor(target);
        if (buffer == nullptr) return;
        wl_surface_attach(target.seen.surface, buffer->buffer, 0, 0);
        CommitDamage(target);
        if (!buffer->held) {
            buffer->held = true;
            ++memories_[static_cast<std::size_t>(buffer->memory)].held;
        }
    }

    // A surface's first commit at a new size shows a copy of its client area with packed
    // rows; its buffers in the memory, rows a screen apart, come after the compositor has
    // shown that. KWin 5.27 makes a new size's texture from the buffer attached at its next
    // repaint as if its rows were packed, and later only updates the damaged parts. False
    // where no copy can be had: the memory's buffer is committed instead.
    bool CommitPacked(Target& target)
    {
        target.packed = false;
        const wayland::ProgramSurface& s = target.seen;
        if (!UseRows(s.y, s.y + static_cast<LONG>(s.height) + 1)) return false;
        // Rows of whole 32-bit words: a reader's default row alignment.
        const std::size_t row = static_cast<std::size_t>(s.width) * mode_.bytes_per_pixel();
        const std::size_t stride = (row + 3) / 4 * 4;
        if (stride > static_cast<std::size_t>(INT32_MAX)) return false;
        auto copy = std::make_unique<PackedCopy>();
        copy->device = this;
        copy->pool = wayland::ShmPool::Create(connection_->shm(), stride * s.height);
        if (!copy->pool) return false;
        const BYTE* from = Base(current_) + static_cast<std::size_t>(s.y) * RowBytes() +
                           static_cast<std::size_t>(s.x) * mode_.bytes_per_pixel();
        for (unsigned y = 0; y < s.height; ++y)
            std::memcpy(copy->pool->data() + y * stride, from + y * RowBytes(), row);
        copy->buffer = copy->pool->MakeBuffer(0, static_cast<int>(s.width), static_cast<int>(s.height),
                                              static_cast<int>(stride), shm_format_);
        if (copy->buffer == nullptr) return false;
        wl_buffer_add_listener(copy->buffer, &kCopyListener, copy.get());
        wl_surface_attach(s.surface, copy->buffer, 0, 0);
        target.damage.assign(1, RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)});
        CommitDamage(target);
        copies_.push_back(copy.release());
        return true;
    }

    // Commits the buffer attached with the target's damage, asking for a frame callback.
    void CommitDamage(Target& target)
    {
        wl_surface* surface = target.seen.surface;
        if (connection_->compositor_version() >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            for (const RECT& d : target.damage)
                wl_surface_damage_buffer(surface, d.left, d.top, d.right - d.left, d.bottom - d.top);
        } else {
            // Surface coordinates: the whole surface is cheaper than the scale arithmetic.
            wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
        }
        target.damage.clear();
        target.frame = wl_surface_frame(surface);
        wl_callback_add_listener(target.frame, &kFrameListener, this);
        connection_->surfaces().FrameAwaited(surface);
        wl_surface_commit(surface);
    }

    void RetireBuffers(Target& target)
    {
        for (Buffer*& buffer : target.buffers) {
            if (buffer == nullptr) continue;
            if (buffer->held) {
                buffer->retired = true;
                retired_.push_back(buffer);
            } else {
                Destroy(buffer);
            }
            buffer = nullptr;
        }
    }

    // The frame callback out, if any, is not waited for any more.
    void DropFrame(Target& target)
    {
        if (target.frame == nullptr) return;
        wl_callback_destroy(target.frame);
        target.frame = nullptr;
        connection_->surfaces().FrameEnded(target.seen.surface);
    }

    void Drop(Target& target)
    {
        DropFrame(target);
        RetireBuffers(target);
    }

    static void Destroy(PackedCopy* copy)
    {
        wl_buffer_destroy(copy->buffer);
        delete copy;
    }

    void Destroy(Buffer* buffer)
    {
        if (buffer->held) --memories_[static_cast<std::size_t>(buffer->memory)].held;
        wl_buffer_destroy(buffer->buffer);
        delete buffer;
    }

    std::shared_ptr<wayland::Connection> connection_;  // first: closed after everything below
    DisplayMode mode_;
    std::uint32_t shm_format_;
    std::size_t most_memories_;
    std::vector<MemoryState> memories_;  // made as the compositor's holding needs them
    std::vector<bool> used_rows_;        // rows with pages in every memory, the screen's and one more
    RECT locked_{};                      // the bounds of every rectangle locked
    int current_ = 0;
    int locks_out_ = 0;  // fetched and not yet presented
    bool lost_ = false;
    std::uint64_t generation_ = ~std::uint64_t{0};
    std::vector<Target> targets_;
    std::vector<Buffer*> retired_;
    std::vector<PackedCopy*> copies_;  // committed, until the compositor releases them
};

const wl_buffer_listener WaylandDisplayDevice::kBufferListener = {
    .release =
        [](void* data, wl_buffer*) {
            auto* buffer = static_cast<Buffer*>(data);
            buffer->device->Released(buffer);
        },
};

const wl_buffer_listener WaylandDisplayDevice::kCopyListener = {
    .release =
        [](void* data, wl_buffer*) {
            auto* copy = static_cast<PackedCopy*>(data);
            copy->device->Released(copy);
        },
};

const wl_callback_listener WaylandDisplayDevice::kFrameListener = {
    .done = [](void* data, wl_callback* callback,
               std::uint32_t) { static_cast<WaylandDisplayDevice*>(data)->Shown(callback); },
};

class WaylandDisplayDriver final : public DisplayDriver {
public:
    explicit WaylandDisplayDriver(int memories) : memories_(memories) {}

    std::string Name() const override { return "wayland"; }
    HRESULT Open(std::unique_ptr<DisplayDevice>& device) override
    {
        device.reset();
        auto connection = wayland::Connection::Shared();
        if (!connection || connection->broken()) return DDERR_NODIRECTDRAWHW;
        // Read at each open, so the setting is the one the display object is made with.
        const char* asked = std::getenv(kFormatVariable);
        const std::string name = asked != nullptr && asked[0] != '\0' ? asked : "xrgb8888";
        const auto format =
            std::find_if(std::begin(kFormats), std::end(kFormats), [&](const Format& f) { return name == f.name; });
        if (format == std::end(kFormats)) {
            NoteFailure(std::string(kFormatVariable) + " must be xrgb8888, rgb565 or xrgb2101010, not \"" + name +
                        "\"");
            return DDERR_INVALIDPARAMS;
        }
        // Every compositor offers XRGB8888, whether it lists it or not.
        if (format->shm != WL_SHM_FORMAT_XRGB8888 && !connection->Offers(format->shm)) {
            NoteFailure("the Wayland compositor " + connection->name() + " does not offer " + name + " (" +
                        kFormatVariable + ")");
            return DDERR_INVALIDPARAMS;
        }
        DisplayMode mode;
        mode.width = static_cast<DWORD>(connection->screen_width());
        mode.height = static_cast<DWORD>(connection->screen_height());
        mode.format = format->pixel;
        mode.pitch = static_cast<LONG>(mode.width * mode.bytes_per_pixel());
        device = std::make_unique<WaylandDisplayDevice>(std::move(connection), mode, format->shm, memories_);
        return DD_OK;
    }

private:
    int memories_;
};

}  // namespace

DisplayDriver& WaylandDriver()
{
    static WaylandDisplayDriver driver(kWaylandMemories);
    return driver;
}

std::unique_ptr<DisplayDriver> MakeWaylandDriver(int memories)
{
    return std::make_unique<WaylandDisplayDriver>(memories);
}

}  // namespace ddraw
