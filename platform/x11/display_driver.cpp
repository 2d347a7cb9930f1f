// The display driver for the real X screen. The primary surface is the whole screen of
// the default root window; its memory is a pixmap over shared memory when the server
// offers one, else shared images, else plain client memory moved through the socket.
// It is read from and presented to the root window, or the program's own windows where
// a compositor makes what the user sees.
#include "x11/display_driver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "ddraw/failure_note.h"
#include "ddraw/rect.h"
#include "x11/damage_watch.h"
#include "x11/present_choice.h"
#include "x11/present_target.h"
#include "x11/screen_format.h"
#include "x11/transfer.h"
#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/image.h"
#include "x11/pixmap.h"
#include "x11/shm_segment.h"

namespace ddraw {
namespace {

constexpr int kHostByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// Clip rectangles one present request takes at most: Xlib counts a SetClipRectangles
// request's length in 16 bits, two units a rectangle, and does not check it.
constexpr std::size_t kClipRects = 2048;

class X11DisplayDevice final : public DisplayDevice, private x11::EventListener {
public:
    X11DisplayDevice(std::shared_ptr<x11::Connection> connection, const ScreenFormat& screen, X11Transfer fastest,
                     X11Present present)
        : connection_(std::move(connection)),
          display_(connection_->display()),
          root_(connection_->root()),
          screen_(screen),
          fastest_(fastest),
          present_(present),
          target_(root_, connection_->windows()),
          damage_(display_, root_, screen_.mode.width, screen_.mode.height, connection_->windows())
    {
        // Shared memory holds the pixels as this machine stores them; a server of the
        // other byte order (never a local one) is served through the socket.
        const bool same_order = ImageByteOrder(display_) == kHostByteOrder || screen_.mode.format.bits_per_pixel == 8;
        if (same_order && XShmQueryExtension(display_)) {
            int major = 0;
            int minor = 0;
            Bool pixmaps = False;
            shm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) != 0;
            shm_pixmaps_ = shm_ && pixmaps && XShmPixmapFormat(display_) == ZPixmap;
        }
        int error_base = 0;
        if (XRRQueryExtension(display_, &randr_event_base_, &error_base)) {
            XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
        } else {
            randr_event_base_ = -1;
        }
        connection_->AddListener(this);

        gc_ = MakeGC();
        clip_gc_ = MakeGC();

        // Where the root window may not be what the user sees, look once; only a
        // compositing manager can come and go while the program runs.
        if (present_ == X11Present::Auto) {
            if (ServerIsXWayland(display_)) {
                present_ = X11Present::Window;
            } else {
                compositor_ = std::make_unique<CompositorWatch>(*connection_);
            }
        }
    }

    ~X11DisplayDevice() override { connection_->RemoveListener(this); }

    const DisplayMode& Mode() const override { return screen_.mode; }
    bool HasPalette() const override { return screen_.palette; }

    HRESULT OpenPrimary() override
    {
        if (transfer_) return DD_OK;
        if (connection_->broken()) return DDERR_SURFACELOST;
        const HRESULT shared = OpenShared();
        return shared == DDERR_UNSUPPORTED ? OpenPlain() : shared;
    }

    BYTE* Memory() override { return transfer_ ? transfer_->Memory() : nullptr; }

    // A move that another client made fail by freeing what it uses (any client may free
    // any resource it can name) is made once more with all of that made again.
    HRESULT Fetch(const RECT& rect, RECT& written) override
    {
        XID failed = 0;
        written = RECT{};
        const HRESULT result = FetchOnce(rect, failed, written);
        if (result == DDERR_GENERIC && Ours(failed) && Remake()) return FetchOnce(rect, failed, written);
        return result;
    }

    HRESULT Present(const std::vector<RECT>& parts) override
    {
        XID failed = 0;
        const HRESULT result = PresentOnce(parts, failed);
        if (result == DDERR_GENERIC && Ours(failed) && Remake()) return PresentOnce(parts, failed);
        return result;
    }

    bool Lost() override { return lost_ || connection_->broken(); }

    // The present ends with the server's answer, so its time is what it cost; but through
    // the socket what costs is the bytes on the link, which a nearby server's quick answer
    // does not show: there sending less always pays, and nothing is weighed.
    bool PresentWaits() const override { return Expected() != X11Transfer::Plain; }

    // By the transfer in use; before the memory is made, by the one it will be made for.
    std::int64_t PartCost() const override { return ddraw::PartCost(Expected(), screen_.mode.bytes_per_pixel()); }

    // The transfer way in use, or the one the memory will be made for.
    X11Transfer Expected() const
    {
        if (transfer_) return transfer_->Way();
        return shm_ && fastest_ != X11Transfer::Plain ? fastest_ : X11Transfer::Plain;
    }

    PresentWay Way() const
    {
        if (present_ == X11Present::Auto) return compositor_->running() ? PresentWay::Windows : PresentWay::Root;
        return present_ == X11Present::Window ? PresentWay::Windows : PresentWay::Root;
    }

private:
    HRESULT FetchOnce(const RECT& rect, XID& failed, RECT& written)
    {
        if (const HRESULT usable = Usable(rect); usable != DD_OK) return usable;
        const PresentWay way = Way();
        damage_.Use(way);
        x11::ErrorTrap trap(display_);
        bool done = true;
        const std::vector<Piece>& pieces = target_.Pieces(way, Span(rect));
        for (const Piece& piece : pieces) {
            if (connection_->broken()) break;  // nothing more is sent to a server that is gone
            x11::DamageTracker* damage = damage_.For(piece.drawable);
            if (damage != nullptr && !damage->NextLock()) damage = nullptr;
            // Unwatched, nothing would tell a drawing between two reads: one read.
            Span read = piece.span;
            done = (damage == nullptr ? transfer_->Fetch(piece, Reading::AtOnce)
                                      : FetchTracked(*damage, piece, trap, read)) &&
                   done;
            if (read.width != 0) {
                const RECT r{read.x, read.y, read.x + static_cast<LONG>(read.width),
                             read.y + static_cast<LONG>(read.height)};
                written = Union(written, r);
            }
        }
        // Where the tracker made the last round trip, nothing is outstanding to sync.
        const HRESULT result = Finish(done, trap.Sync());
        failed = trap.resource();
        if (result != DD_OK) {
            // What the failed reads were counted as having brought is not in the memory.
            for (const Piece& piece : pieces)
                if (x11::DamageTracker* damage = damage_.For(piece.drawable)) damage->Forget(DrawableRect(piece));
        }
        return result;
    }

    // Only the parts are drawn: the rest of the rectangle on the screen keeps whatever
    // is there now, another client's drawing since the lock included.
    HRESULT PresentOnce(const std::vector<RECT>& parts, XID& failed)
    {
        if (!transfer_) return DDERR_INVALIDOBJECT;
        if (Lost()) return DDERR_SURFACELOST;
        for (const RECT& part : parts)
            if (const HRESULT usable = Usable(part); usable != DD_OK) return usable;
        if (parts.empty()) return DD_OK;
        const PresentWay way = Way();
        damage_.Use(way);
        x11::ErrorTrap trap(display_);
        presented_.clear();
        for (const RECT& part : parts)
            for (const Piece& piece : target_.Pieces(way, Span(part))) presented_.push_back(piece);
        // Each drawable's pieces side by side, to be drawn by as few requests as the way allows.
        if (way == PresentWay::Windows) {
            std::sort(presented_.begin(), presented_.end(), [](const Piece& a, const Piece& b) {
                return a.drawable != b.drawable ? a.drawable < b.drawable : a.y != b.y ? a.y < b.y : a.x < b.x;
            });
        }
        const bool clips = transfer_->Clips();
        std::size_t requests = 0;
        for (std::size_t begin = 0, end = 0; begin < presented_.size(); begin = end) {
            end = RunEnd(begin);
            requests += clips ? (end - begin + kClipRects - 1) / kClipRects : end - begin;
        }
        // The parts are one frame: no other client (a screenshot, a compositor's look at
        // the damage) may see some of them drawn and not the others. One request draws
        // atomically; between a grab and its release the server runs nobody else's.
        const bool grab = requests > 1;
        if (grab) XGrabServer(display_);
        bool done = true;
        for (std::size_t begin = 0, end = 0; begin < presented_.size(); begin = end) {
            end = RunEnd(begin);
            for (std::size_t first = begin, next = begin; first < end && !connection_->broken(); first = next) {
                next = clips ? std::min(end, first + kClipRects) : first + 1;
                done = PresentPieces(first, next) && done;
            }
        }
        if (grab) XUngrabServer(display_);
        // One round trip for all the parts: the server's verdict on every request.
        const HRESULT result = Finish(done, trap.Sync());
        failed = trap.resource();
        if (result != DD_OK) {
            for (const Piece& piece : presented_)
                if (x11::DamageTracker* damage = damage_.For(piece.drawable)) damage->Forget(DrawableRect(piece));
        }
        return result;
    }

    // The end of the run of pieces on presented_[begin]'s drawable.
    std::size_t RunEnd(std::size_t begin) const
    {
        std::size_t end = begin + 1;
        while (end < presented_.size() && presented_[end].drawable == presented_[begin].drawable) ++end;
        return end;
    }

    // Presents presented_[first, last), pieces of one drawable: one alone as it is, more as
    // one copy over their bounds clipped to them.
    bool PresentPieces(std::size_t first, std::size_t last)
    {
        const Piece& one = presented_[first];
        x11::DamageTracker* damage = damage_.For(one.drawable);
        if (damage != nullptr && !damage->watching()) damage = nullptr;
        if (last - first == 1) {
            if (damage != nullptr) damage->BeginPresent();
            const bool done = transfer_->Present(one);
            if (damage != nullptr) damage->EndPresent(DrawableRect(one));
            return done;
        }
        clip_.clear();
        int left = one.x;
        int top = one.y;
        int right = one.x;
        int bottom = one.y;
        for (std::size_t i = first; i < last; ++i) {
            const Piece& piece = presented_[i];
            clip_.push_back(DrawableRect(piece));
            left = std::min(left, piece.x);
            top = std::min(top, piece.y);
            right = std::max(right, piece.x + static_cast<int>(piece.span.width));
            bottom = std::max(bottom, piece.y + static_cast<int>(piece.span.height));
        }
        // Every piece of a drawable lies at the same offset from the screen.
        const int dx = one.span.x - one.x;
        const int dy = one.span.y - one.y;
        const Piece bounds{
            one.drawable, left, top,
            Span(left + dx, top + dy, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top))};
        if (damage != nullptr) damage->BeginPresent();
        const bool done = transfer_->PresentClipped(bounds, clip_);
        if (damage != nullptr) damage->EndPresent(clip_);
        return done;
    }

    bool Ours(XID id) const
    {
        return id != 0 && transfer_ &&
               (id == XGContextFromGC(gc_.get()) || id == XGContextFromGC(clip_gc_.get()) || transfer_->Owns(id));
    }

    // Makes the GC and the transfer (its memory, segments and pixmap) again, the memory's
    // pixels carried over, and forgets what the damage tracking knew. False when they
    // cannot be had again; the old ones stay, and the move fails as it did.
    bool Remake()
    {
        x11::ErrorTrap trap(display_);  // the old ones' frees fail: they are gone already
        std::unique_ptr<Transfer> old = std::move(transfer_);
        x11::UniqueGC old_gc = std::move(gc_);
        x11::UniqueGC old_clip_gc = std::move(clip_gc_);
        gc_ = MakeGC();
        clip_gc_ = MakeGC();
        if (gc_.get() == nullptr || clip_gc_.get() == nullptr || OpenPrimary() != DD_OK) {
            transfer_ = std::move(old);
            gc_ = std::move(old_gc);
            clip_gc_ = std::move(old_clip_gc);
            trap.Sync();
            return false;
        }
        std::memcpy(transfer_->Memory(), old->Memory(), MemoryBytes());
        old.reset();
        old_gc = x11::UniqueGC();
        old_clip_gc = x11::UniqueGC();
        damage_.ForgetAll();
        trap.Sync();
        return !connection_->broken();
    }

    x11::UniqueGC MakeGC() const
    {
        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;  // read and draw over every window
        values.graphics_exposures = False;         // no NoExpose event for every copy
        return x11::UniqueGC(display_, root_, GCSubwindowMode | GCGraphicsExposures, values);
    }

    std::size_t MemoryBytes() const { return static_cast<std::size_t>(screen_.mode.pitch) * screen_.mode.height; }

    // DD_OK with a transfer made; DDERR_UNSUPPORTED when the plain way should be tried.
    // Shared memory that cannot be had, or that the server cannot share, is such a case.
    HRESULT OpenShared()
    {
        if (!shm_ || fastest_ == X11Transfer::Plain) return DDERR_UNSUPPORTED;
        x11::ShmSegment::Outcome outcome;
        auto segment = x11::ShmSegment::Create(display_, MemoryBytes(), outcome);
        if (!segment) return DDERR_UNSUPPORTED;

        if (shm_pixmaps_ && fastest_ == X11Transfer::SharedPixmap) {
            x11::ErrorTrap trap(display_);
            x11::UniquePixmap pixmap(
                display_,
                XShmCreatePixmap(display_, root_, reinterpret_cast<char*>(segment->data()), segment->info(),
                                 screen_.mode.width, screen_.mode.height, static_cast<unsigned>(screen_.depth)));
            if (trap.Sync() == Success && !connection_->broken()) {
                transfer_ = MakeSharedPixmapTransfer(display_, gc_.get(), clip_gc_.get(), std::move(segment),
                                                     std::move(pixmap));
                return DD_OK;
            }
            // The pixmap was refused: the shared images below can still work.
        }

        x11::ImageHeader image(MakeSharedImage(*segment));
        if (!image || image->bytes_per_line != screen_.mode.pitch) return DDERR_UNSUPPORTED;
        auto scratch = x11::ShmSegment::Create(display_, MemoryBytes(), outcome);
        if (!scratch) return DDERR_UNSUPPORTED;
        x11::ImageHeader scratch_image(MakeSharedImage(*scratch));
        if (!scratch_image) return DDERR_UNSUPPORTED;
        transfer_ = MakeSharedImageTransfer(display_, gc_.get(), clip_gc_.get(), screen_, std::move(segment),
                                            std::move(image), std::move(scratch), std::move(scratch_image));
        return DD_OK;
    }

    XImage* MakeSharedImage(x11::ShmSegment& segment)
    {
        return XShmCreateImage(display_, screen_.visual, static_cast<unsigned>(screen_.depth), ZPixmap,
                               reinterpret_cast<char*>(segment.data()), segment.info(), screen_.mode.width,
                               screen_.mode.height);
    }

    HRESULT OpenPlain()
    {
        std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[MemoryBytes()]());
        if (!memory) return DDERR_OUTOFMEMORY;
        x11::ImageHeader image(XCreateImage(display_, screen_.visual, static_cast<unsigned>(screen_.depth), ZPixmap, 0,
                                            reinterpret_cast<char*>(memory.get()), screen_.mode.width,
                                            screen_.mode.height, screen_.scanline_pad, screen_.mode.pitch));
        if (!image) return DDERR_OUTOFMEMORY;
        // The caller writes pixels as this machine stores numbers; Xlib converts on the way.
        image->byte_order = kHostByteOrder;
        if (!XInitImage(image.get())) return DDERR_UNSUPPORTED;
        transfer_ = MakePlainTransfer(display_, gc_.get(), screen_.mode, std::move(memory), std::move(image));
        return DD_OK;
    }

    // A piece's rectangle on its drawable.
    static XRectangle DrawableRect(const Piece& piece)
    {
        return XRectangle{static_cast<short>(piece.x), static_cast<short>(piece.y),
                          static_cast<unsigned short>(piece.span.width),
                          static_cast<unsigned short>(piece.span.height)};
    }

    // Fetches what of the piece may differ from the memory, so that the memory is one
    // picture of the piece's drawable; false when a read failed. `read` is set to what of
    // the piece was read (width 0 for nothing).
    bool FetchTracked(x11::DamageTracker& damage, const Piece& piece, x11::ErrorTrap& trap, Span& read)
    {
        const XRectangle area = DrawableRect(piece);
        read = piece.span;
        if (damage.ExpectsDamage(area)) {
            // Others drew here at the last look: fetch all of it at once, learning the
            // damage with the same round trip.
            damage.BeginFetch();
            bool done = transfer_->Fetch(piece, Reading::InBands);
            if (!damage.EndFetch(area) || trap.error() != Success) damage.ForgetAll();
            if (done && damage.Torn()) done = Reread(damage, piece);
            return done;
        }
        // Only what may differ from the memory: drawn by others since this program last
        // presented it, or never read at all.
        XRectangle stale{};
        bool any = true;
        {
            // The look's requests (none, unless a busy tracker pauses: its damage object
            // destroyed, which fails quietly once its window is gone) are not the fetch's.
            x11::ErrorTrap look(display_);
            any = damage.Stale(area, stale);
        }
        // What the caller leaves as it is still matches the drawable at the unlock, unless
        // others draw there meanwhile, which their notifications tell.
        if (!any) {
            read = Span();
            return true;
        }
        if (connection_->broken()) return false;
        Piece part = piece;
        part.x = stale.x;
        part.y = stale.y;
        part.span =
            Span(piece.span.x + (stale.x - piece.x), piece.span.y + (stale.y - piece.y), stale.width, stale.height);
        // A look that paused the watch leaves nothing to tell a torn read by.
        const bool watched = damage.watching();
        damage.BeginFetch();
        if (!transfer_->Fetch(part, watched ? Reading::InBands : Reading::AtOnce)) return false;
        read = part.span;
        if (!watched) return true;
        damage.EndPartialFetch(area, stale);
        // Others drew across the piece between the look and the reads (or between two
        // reads): the memory holds two pictures. One request reads one.
        if (damage.Torn()) {
            read = piece.span;
            return Reread(damage, piece);
        }
        return true;
    }

    bool Reread(x11::DamageTracker& damage, const Piece& piece)
    {
        damage.BeginFetch();
        const bool done = transfer_->Fetch(piece, Reading::AtOnce);
        damage.EndReread(DrawableRect(piece));
        return done;
    }

    HRESULT Usable(const RECT& rect)
    {
        if (!transfer_) return DDERR_INVALIDOBJECT;
        if (Lost()) return DDERR_SURFACELOST;
        // The server fails or clips a rectangle off the screen; it never sees one.
        if (!WithinSurface(rect, screen_.mode.width, screen_.mode.height)) return DDERR_INVALIDPARAMS;
        return DD_OK;
    }

    // The server's verdict on every request of the move (the caller's sync), not just those
    // it has answered.
    HRESULT Finish(bool done, int error)
    {
        if (connection_->broken()) return DDERR_SURFACELOST;
        return done && error == Success ? DD_OK : DDERR_GENERIC;
    }

    bool HandleEvent(const XEvent& event) override
    {
        if (damage_.Take(event)) return true;
        if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
            XEvent copy = event;
            XRRUpdateConfiguration(&copy);
            XRRScreenChangeNotifyEvent change;
            static_assert(sizeof change <= sizeof event);
            std::memcpy(&change, &event, sizeof change);
            if (change.root == root_) NoteSize(change.width, change.height);
        } else if (event.type == ConfigureNotify && event.xconfigure.window == root_) {
            NoteSize(event.xconfigure.width, event.xconfigure.height);
        }
        // Other devices and the window system may want the same event.
        return false;
    }

    void NoteSize(int width, int height)
    {
        if (static_cast<DWORD>(width) != screen_.mode.width || static_cast<DWORD>(height) != screen_.mode.height)
            lost_ = true;  // the memory no longer matches the screen, for good
    }

    std::shared_ptr<x11::Connection> connection_;  // first: closed after everything below
    Display* display_;
    Window root_;
    ScreenFormat screen_;
    X11Transfer fastest_;
    X11Present present_;                           // Root or Window when fixed; Auto follows the compositor
    std::unique_ptr<CompositorWatch> compositor_;  // for Auto only
    PresentTarget target_;
    bool shm_ = false;
    bool shm_pixmaps_ = false;
    int randr_event_base_ = -1;
    bool lost_ = false;
    x11::UniqueGC gc_;
    x11::UniqueGC clip_gc_;  // for clipped presents alone, its clip list set by each
    std::unique_ptr<Transfer> transfer_;
    std::vector<Piece> presented_;  // by the present under way, reused
    std::vector<XRectangle> clip_;  // one clipped present's rectangles, reused
    // What others draw where the memory is read from and presented to, so that a lock
    // fetches only what may have changed; without DAMAGE every lock fetches all of it.
    DamageWatch damage_;
};

class X11DisplayDriver final : public DisplayDriver {
public:
    X11DisplayDriver(X11Transfer fastest, std::optional<X11Present> present) : fastest_(fastest), present_(present) {}

    std::string Name() const override { return "x11"; }
    HRESULT Open(std::unique_ptr<DisplayDevice>& device) override
    {
        device.reset();
        // Read at each open, so the setting is the one the display object is made with.
        std::optional<X11Present> present = present_;
        if (!present) {
            const char* value = std::getenv(kPresentVariable);
            present = ParsePresentSetting(value);
            if (!present) {
                NoteFailure(PresentSettingError(value));
                return DDERR_INVALIDPARAMS;
            }
        }
        auto connection = x11::Connection::Shared();
        if (!connection || connection->broken()) return DDERR_NODIRECTDRAWHW;
        ScreenFormat screen;
        if (HRESULT result = DescribeScreen(*connection, screen); result != DD_OK) return result;
        device = std::make_unique<X11DisplayDevice>(std::move(connection), screen, fastest_, *present);
        return DD_OK;
    }

private:
    X11Transfer fastest_;
    std::optional<X11Present> present_;
};

}  // namespace

DisplayDriver& X11Driver()
{
    static X11DisplayDriver driver(X11Transfer::SharedPixmap, std::nullopt);
    return driver;
}

std::unique_ptr<DisplayDriver> MakeX11Driver(X11Transfer fastest, std::optional<X11Present> present)
{
    return std::make_unique<X11DisplayDriver>(fastest, present);
}

std::optional<X11Present> CurrentPresentWay(DisplayDevice& device)
{
    auto* x11 = dynamic_cast<X11DisplayDevice*>(&device);
    if (x11 == nullptr) return std::nullopt;
    return x11->Way() == PresentWay::Windows ? X11Present::Window : X11Present::Root;
}

}  // namespace ddraw
