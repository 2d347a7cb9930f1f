#include "x11/damage_tracker.h"

#include <algorithm>
#include <cstring>

#include "x11/connection.h"

namespace x11 {
namespace {

bool Overlap(const XRectangle& a, const XRectangle& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Inside(const XRectangle& inner, const XRectangle& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Request numbers are unsigned long: 64 bits on LP64, where they never wrap, but 32 on a
// 32-bit build, where a program running for days passes 2^32 requests. Compared by their
// difference they order right across the wrap, as long as the two are less than 2^31
// requests apart; the numbers compared here (one lock's requests, the covers kept, the
// last answered request) always are.
bool Before(unsigned long a, unsigned long b) { return static_cast<long>(a - b) < 0; }

// The part of `box` inside `clip`; empty (width 0) when they do not meet.
XRectangle Clipped(const XRectangle& box, const XRectangle& clip)
{
    const int left = std::max<int>(box.x, clip.x);
    const int top = std::max<int>(box.y, clip.y);
    const int right = std::min<int>(box.x + box.width, clip.x + clip.width);
    const int bottom = std::min<int>(box.y + box.height, clip.y + clip.height);
    if (right <= left || bottom <= top) return XRectangle{};
    return XRectangle{static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
                      static_cast<unsigned short>(bottom - top)};
}

// The bounding box of rectangles on one drawable (at least one): within 16 bits, as theirs.
XRectangle Bounds(const std::vector<XRectangle>& rects)
{
    XRectangle box = rects.front();
    for (const XRectangle& r : rects) {
        const int right = std::max(box.x + box.width, r.x + r.width);
        const int bottom = std::max(box.y + box.height, r.y + r.height);
        box.x = std::min(box.x, r.x);
        box.y = std::min(box.y, r.y);
        box.width = static_cast<unsigned short>(right - box.x);
        box.height = static_cast<unsigned short>(bottom - box.y);
    }
    return box;
}

// Others' drawings kept while one fetch is under way; more means the worst is assumed.
constexpr std::size_t kDrawingsKept = 256;

// A cover list this long means nobody checks: the oldest are given up (made stale). A
// present pushes a cover for each of its requests.
constexpr std::size_t kCoversKept = 256;

// Others drawing into the rectangle at this many looks in a row: every lock fetches it
// anyway, and watching only adds notifications to make and take. The pause lasts this
// many locks, about two seconds of frames, before the tracker looks again.
constexpr int kBusyLooks = 3;
constexpr int kPausedLocks = 100;

}  // namespace

std::unique_ptr<DamageTracker> DamageTracker::Create(Display* display, Drawable drawable, unsigned width,
                                                     unsigned height)
{
    int damage_events = 0;
    int damage_errors = 0;
    if (!XDamageQueryExtension(display, &damage_events, &damage_errors)) return nullptr;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryVersion(display, &major, &minor) || (major == 1 && minor < 1) || major < 1) return nullptr;
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;

    const Damage damage = XDamageCreate(display, drawable, XDamageReportRawRectangles);
    return std::unique_ptr<DamageTracker>(new DamageTracker(display, drawable, damage, damage_events, width, height));
}

DamageTracker::DamageTracker(Display* display, Drawable drawable, Damage damage, int event_base, unsigned width,
                             unsigned height)
    : display_(display),
      drawable_(drawable),
      damage_(damage),
      event_base_(event_base),
      whole_{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)}
{
    ForgetAll();
}

DamageTracker::~DamageTracker()
{
    if (damage_ != None && !Gone(display_)) XDamageDestroy(display_, damage_);
    // Notifications already on their way are dropped by the event loop as nobody's.
    Drain();
}

bool DamageTracker::NextLock()
{
    // A lock whose reads failed left its watch on; this one starts its own.
    watching_reads_ = false;
    if (damage_ != None) return true;
    if (--paused_locks_ > 0) return false;
    ErrorTrap trap(display_);
    const Damage damage = XDamageCreate(display_, drawable_, XDamageReportRawRectangles);
    if (trap.Sync() != Success) {
        paused_locks_ = kPausedLocks;
        return false;
    }
    damage_ = damage;
    // Nothing is known: the lock fetches all of its rectangle, and finds out whether others
    // still draw there.
    ForgetAll();
    expects_damage_ = true;
    looked_at_ = whole_;
    return true;
}

void DamageTracker::Pause()
{
    if (!Gone(display_)) XDamageDestroy(display_, damage_);
    retired_ = damage_;
    damage_ = None;
    paused_locks_ = kPausedLocks;
    busy_looks_ = 0;
    batch_.clear();
    ForgetAll();
}

void DamageTracker::Forget(const XRectangle& rect)
{
    XRectangle r = rect;
    if (stale_.get() != nullptr) XUnionRectWithRegion(&r, stale_.get(), stale_.get());
}

void DamageTracker::ForgetAll()
{
    Forget(whole_);
    // Nothing is covered any more: a present's own notification still to come counts as
    // anybody's, which only makes stale what already is.
    covers_.clear();
}

bool DamageTracker::ExpectsDamage(const XRectangle& rect) const { return expects_damage_ && Overlap(rect, looked_at_); }

bool DamageTracker::Mine(const XEvent& event) const
{
    if (event.type != event_base_ + XDamageNotify) return false;
    const Damage damage = reinterpret_cast<const XDamageNotifyEvent&>(event).damage;
    return damage != None && (damage == damage_ || damage == retired_);
}

Bool DamageTracker::IsMine(Display*, XEvent* event, XPointer tracker)
{
    return reinterpret_cast<const DamageTracker*>(tracker)->Mine(*event) ? True : False;
}

bool DamageTracker::Take(const XEvent& event)
{
    if (!Mine(event)) return false;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    // The retired object's late notifications tell nothing any more.
    if (notify.damage != damage_) return true;
    // An operation cut short (never the server's way) still counts.
    if (!batch_.empty() && notify.serial != batch_serial_) NoteBatch();
    if (batch_.empty()) batch_serial_ = notify.serial;
    batch_.push_back(notify.area);
    // One operation's rectangles come together, all but the last marked "more".
    if (!notify.more) NoteBatch();
    return true;
}

void DamageTracker::NoteBatch()
{
    const unsigned long serial = batch_serial_;
    // The first operation stamped with a request's number is that request's own: others
    // drawing after it, before our next request, get the same number, but only later.
    const bool first_at_serial = serial != last_batch_serial_;
    last_batch_serial_ = serial;
    const XRectangle box = Bounds(batch_);
    if (first_at_serial) {
        for (Cover& cover : covers_) {
            if (cover.present && !Before(serial, cover.first) && !Before(cover.last, serial) &&
                Inside(box, cover.rect)) {
                Draw(cover);
                batch_.clear();
                return;
            }
        }
    }

    // Anybody else's drawing (or ours other than a present), less what a later present
    // of ours drew over or a later fetch read. Where the memory is known stale already,
    // as where this program never drew, there is nothing to add.
    if (Overlap(box, looked_at_)) others_since_look_ = true;
    if (watching_reads_ && !Before(serial, reads_watched_from_)) {
        if (during_reads_.size() < kDrawingsKept) during_reads_.push_back(Drawing{serial, box});
        else too_much_during_reads_ = true;
    }
    const ::Region stale = stale_.get();
    if (stale == nullptr || XRectInRegion(stale, box.x, box.y, box.width, box.height) == RectangleIn) {
        batch_.clear();
        return;
    }
    const bool covered =
        std::any_of(covers_.begin(), covers_.end(), [&](const Cover& cover) { return Before(serial, cover.first); });
    std::optional<UniqueRegion> drawn;
    std::optional<UniqueRegion> cover_region;
    if (covered) {
        drawn.emplace();
        cover_region.emplace();
    }
    if (!covered || drawn->get() == nullptr || cover_region->get() == nullptr) {
        for (XRectangle r : batch_) XUnionRectWithRegion(&r, stale, stale);
        batch_.clear();
        return;
    }
    for (XRectangle r : batch_) XUnionRectWithRegion(&r, drawn->get(), drawn->get());
    for (const Cover& cover : covers_) {
        if (!Before(serial, cover.first)) continue;
        // A clipped present drew over its parts only, not what lies between them.
        if (cover.parts.empty()) {
            XRectangle r = cover.rect;
            XUnionRectWithRegion(&r, cover_region->get(), cover_region->get());
        }
        for (XRectangle r : cover.parts) XUnionRectWithRegion(&r, cover_region->get(), cover_region->get());
    }
    XSubtractRegion(drawn->get(), cover_region->get(), drawn->get());
    XUnionRegion(stale, drawn->get(), stale);
    batch_.clear();
}

void DamageTracker::Draw(Cover& cover)
{
    if (cover.complete) return;
    if (batch_.size() == 1 && std::memcmp(&batch_.front(), &cover.rect, sizeof cover.rect) == 0) {
        cover.complete = true;
        return;
    }
    if (!cover.drawn) cover.drawn.emplace();
    const ::Region drawn = cover.drawn->get();
    if (drawn == nullptr) return;
    for (XRectangle r : batch_) XUnionRectWithRegion(&r, drawn, drawn);
    const auto in = [&](const XRectangle& r) {
        return XRectInRegion(drawn, r.x, r.y, r.width, r.height) == RectangleIn;
    };
    cover.complete = cover.parts.empty() ? in(cover.rect) : std::all_of(cover.parts.begin(), cover.parts.end(), in);
}

void DamageTracker::Drain()
{
    // What Xlib has read is enough: every caller has just read the connection (a sync,
    // a look), and a check that read again would cost two reads each time it finds none.
    XEvent event;
    while (TakeQueuedEvent(display_, event, IsMine, reinterpret_cast<XPointer>(this))) Take(event);
}

void DamageTracker::ReadAndDrain(bool synced)
{
    // A sync leaves every event come before its answer in Xlib's queue; replies that XCB
    // read beneath Xlib may have left some in XCB's, which one read moves.
    if (!synced) ReadEvents(display_);
    Drain();
}

void DamageTracker::Settle()
{
    // Every notification of the requests the server has answered has been taken: a cover
    // no later notification can need is done. A present that was not seen drawing all of
    // its rectangle is not trusted.
    const unsigned long answered = LastKnownRequestProcessed(display_);
    std::erase_if(covers_, [&](const Cover& cover) {
        if (Before(answered, cover.last)) return false;
        if (cover.present && !cover.complete) Forget(cover.rect);
        return true;
    });
    while (covers_.size() > kCoversKept) {
        if (covers_.front().present) Forget(covers_.front().rect);
        covers_.erase(covers_.begin());
    }
}

void DamageTracker::Look(const XRectangle& rect)
{
    Drain();
    Settle();
    expects_damage_ = others_since_look_;
    others_since_look_ = false;
    looked_at_ = rect;
    busy_looks_ = expects_damage_ ? busy_looks_ + 1 : 0;
    if (busy_looks_ >= kBusyLooks) Pause();
}

bool DamageTracker::Stale(const XRectangle& rect, XRectangle& stale)
{
    stale = rect;
    // Without a region to keep, every part is stale every time.
    if (stale_.get() == nullptr) return true;

    // No round trip of its own. Every notification the server sent before its answer to
    // the last request of ours that it answered (the last present's sync, at the latest)
    // has arrived: it sends them in order. So the look knows every drawing stamped before
    // that request, and the memory it leaves as it is shows the drawable as it was then,
    // one picture of it. A drawing stamped from that request on may still be under way
    // to us: one that falls outside what the fetch reads tears it, and is seen at the end
    // of the reads, which then read everything again.
    if (UnreadThisTurn(display_)) ReadEvents(display_);
    reads_watched_from_ = LastKnownRequestProcessed(display_);
    WatchReads();
    Look(rect);

    // Nothing to read: the memory is one picture as it stands.
    const bool any = StalePart(rect, stale);
    if (!any) watching_reads_ = false;
    return any;
}

bool DamageTracker::StalePart(const XRectangle& rect, XRectangle& stale) const
{
    // Wholly stale or wholly fresh, as in the steady state, needs no region of its own.
    switch (XRectInRegion(stale_.get(), rect.x, rect.y, rect.width, rect.height)) {
    case RectangleOut:
        return false;
    case RectangleIn:
        return true;
    default:
        break;
    }
    UniqueRegion wanted;
    UniqueRegion part;
    if (wanted.get() == nullptr || part.get() == nullptr) return true;
    XRectangle r = rect;
    XUnionRectWithRegion(&r, wanted.get(), wanted.get());
    XIntersectRegion(wanted.get(), stale_.get(), part.get());
    if (XEmptyRegion(part.get())) return false;
    XClipBox(part.get(), &stale);
    return true;
}

void DamageTracker::WatchReads()
{
    watching_reads_ = true;
    during_reads_.clear();
    too_much_during_reads_ = false;
    torn_ = false;
}

void DamageTracker::BeginFetch()
{
    begun_ = NextRequest(display_);
    // After a look the watch began with it; a fetch of all needs only its own reads'.
    if (!watching_reads_) {
        reads_watched_from_ = begun_;
        WatchReads();
    }
}

bool DamageTracker::EndFetch(const XRectangle& rect)
{
    Read(rect);
    const unsigned long last = NextRequest(display_) - 1;
    // Reads that waited for their replies were the round trip already.
    const bool sync = Before(LastKnownRequestProcessed(display_), last) && !Gone(display_);
    if (sync) XSync(display_, False);
    ReadAndDrain(sync);
    Look(rect);
    EndReads(rect, rect);
    return stale_.get() != nullptr;
}

void DamageTracker::EndPartialFetch(const XRectangle& rect, const XRectangle& part)
{
    Read(part);
    const unsigned long last = NextRequest(display_) - 1;
    const bool sync = Before(LastKnownRequestProcessed(display_), last) && !Gone(display_);
    if (sync) XSync(display_, False);
    ReadAndDrain(sync);
    EndReads(rect, part);
}

void DamageTracker::EndReads(const XRectangle& rect, const XRectangle& part)
{
    // Every notification up to the last read's has been taken. A drawing stamped before
    // the first read came after the look: it is in the memory only where it was read.
    // One stamped from the first read up to (not with) the last came between two reads.
    const unsigned long last = NextRequest(display_) - 1;
    torn_ = too_much_during_reads_;
    for (const Drawing& drawing : during_reads_) {
        if (torn_) break;
        const XRectangle touched = Clipped(drawing.box, rect);
        if (touched.width == 0) continue;
        if (Before(drawing.serial, begun_)) torn_ = !Inside(touched, part);
        else if (Before(drawing.serial, last)) torn_ = true;
    }
    watching_reads_ = false;
    during_reads_.clear();
}

void DamageTracker::EndReread(const XRectangle& rect)
{
    Read(rect);
    watching_reads_ = false;
    during_reads_.clear();
}

void DamageTracker::Read(const XRectangle& rect)
{
    // Nothing drawn after the reads began has been taken yet: what is taken from now on
    // and was drawn before them is covered, the rest is stale again.
    const unsigned long last = NextRequest(display_) - 1;
    if (Before(last, begun_)) return;
    covers_.push_back(Cover{begun_, last, rect, false, false, {}, {}});
    Fresh(rect);
}

void DamageTracker::Fresh(const XRectangle& rect)
{
    XRectangle r = rect;
    if (stale_.get() == nullptr || empty_.get() == nullptr || drawn_.get() == nullptr) return;
    // Regions kept from move to move: none is made per frame.
    XUnionRectWithRegion(&r, empty_.get(), drawn_.get());
    XSubtractRegion(stale_.get(), drawn_.get(), stale_.get());
}

void DamageTracker::BeginPresent() { begun_ = NextRequest(display_); }

void DamageTracker::EndPresent(const XRectangle& rect) { Present(rect, {}); }

void DamageTracker::EndPresent(const std::vector<XRectangle>& parts)
{
    if (parts.empty()) return;
    const XRectangle bounds = Bounds(parts);
    if (parts.size() == 1) Present(bounds, {});
    else Present(bounds, parts);
}

void DamageTracker::Present(const XRectangle& bounds, std::vector<XRectangle> parts)
{
    const unsigned long last = NextRequest(display_) - 1;
    if (Before(last, begun_)) return;
    for (const XRectangle& r : parts) Fresh(r);
    if (parts.empty()) Fresh(bounds);
    covers_.push_back(Cover{begun_, last, bounds, true, false, {}, std::move(parts)});
}

}  // namespace x11
