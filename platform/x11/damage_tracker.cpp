#include "x11/damage_tracker.h"

#include <utility>

namespace x11 {
namespace {

struct EventMatch {
    int type;
    Damage damage;
};

Bool MatchesDamage(Display*, XEvent* event, XPointer arg)
{
    const auto* match = reinterpret_cast<const EventMatch*>(arg);
    return event->type == match->type &&
           reinterpret_cast<const XDamageNotifyEvent*>(event)->damage == match->damage;
}

}  // namespace

std::unique_ptr<DamageTracker> DamageTracker::Create(Display* display, Drawable drawable,
                                                     unsigned width, unsigned height)
{
    int damage_events = 0;
    int damage_errors = 0;
    int fixes_events = 0;
    int fixes_errors = 0;
    if (!XDamageQueryExtension(display, &damage_events, &damage_errors) ||
        !XFixesQueryExtension(display, &fixes_events, &fixes_errors))
        return nullptr;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryVersion(display, &major, &minor) || (major == 1 && minor < 1) || major < 1)
        return nullptr;
    if (!XFixesQueryVersion(display, &major, &minor) || major < 2) return nullptr;
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;

    // The region stays with the server; an event says only that it became non-empty.
    const Damage damage = XDamageCreate(display, drawable, XDamageReportNonEmpty);
    const XserverRegion parts = XFixesCreateRegion(display, nullptr, 0);
    const XserverRegion repair = XFixesCreateRegion(display, nullptr, 0);
    return std::unique_ptr<DamageTracker>(
        new DamageTracker(display, damage, parts, repair, damage_events, width, height));
}

DamageTracker::DamageTracker(Display* display, Damage damage, XserverRegion parts,
                             XserverRegion repair, int event_base, unsigned width, unsigned height)
    : display_(display), damage_(damage), parts_(parts), repair_(repair), event_base_(event_base),
      whole_{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)}
{
    ForgetAll();
}

DamageTracker::~DamageTracker()
{
    if (grabbed_) XUngrabServer(display_);
    XDamageDestroy(display_, damage_);
    XFixesDestroyRegion(display_, parts_);
    XFixesDestroyRegion(display_, repair_);
    DrainEvents();
}

void DamageTracker::Forget(const XRectangle& rect)
{
    XRectangle r = rect;
    if (stale_.get() != nullptr) XUnionRectWithRegion(&r, stale_.get(), stale_.get());
}

void DamageTracker::ForgetAll() { Forget(whole_); }

namespace {

constexpr int kQueuedEventsKept = 64;

bool Overlap(const XRectangle& a, const XRectangle& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

bool DamageTracker::ExpectsDamage(const XRectangle& rect) const
{
    return expects_damage_ && Overlap(rect, looked_at_);
}

bool DamageTracker::TakeParts(const XRectangle& rect)
{
    looked_at_ = rect;
    expects_damage_ = true;
    int count = 0;
    XRectangle* damaged = XFixesFetchRegion(display_, parts_, &count);
    if (damaged == nullptr) {
        ForgetAll();
        return false;
    }
    expects_damage_ = false;
    for (int i = 0; i < count; ++i) {
        XUnionRectWithRegion(&damaged[i], stale_.get(), stale_.get());
        if (Overlap(damaged[i], rect)) expects_damage_ = true;
    }
    XFree(damaged);
    // The round trip has queued every notification sent before it. Taking them out one by
    // one costs a read of the connection each time the queue has none left, so they wait
    // for the program's own event loop unless nobody reads the queue at all.
    if (XEventsQueued(display_, QueuedAlready) > kQueuedEventsKept) DrainEvents();
    return true;
}

// Whether any of rect is stale, and the bounding box of what is.
bool DamageTracker::Touches(const XRectangle& rect, XRectangle& box) const
{
    box = rect;
    // Wholly stale or wholly fresh, as in the steady state, needs no region of its own.
    switch (XRectInRegion(stale_.get(), rect.x, rect.y, rect.width, rect.height)) {
    case RectangleOut: return false;
    case RectangleIn: return true;
    default: break;
    }
    UniqueRegion wanted;
    UniqueRegion part;
    if (wanted.get() == nullptr || part.get() == nullptr) return true;
    XRectangle r = rect;
    XUnionRectWithRegion(&r, wanted.get(), wanted.get());
    XIntersectRegion(wanted.get(), stale_.get(), part.get());
    if (XEmptyRegion(part.get())) return false;
    XClipBox(part.get(), &box);
    return true;
}

bool DamageTracker::Stale(const XRectangle& rect, XRectangle& stale)
{
    stale = rect;
    // Without a region to keep, every part is stale every time.
    if (stale_.get() == nullptr) return true;

    // The damage so far moves into parts_ and the server's region starts empty again;
    // fetching parts_ is the round trip that orders this check after every drawing the
    // server has done.
    XDamageSubtract(display_, damage_, None, parts_);
    if (!TakeParts(rect)) return true;
    return Touches(rect, stale);
}

void DamageTracker::BeginFetch() { XDamageSubtract(display_, damage_, None, parts_); }

bool DamageTracker::EndFetch(const XRectangle& rect)
{
    // What others drew before the fetch began is inside rect read by it anyway; what they
    // draw from here on stays in the server's region for the next look.
    if (stale_.get() == nullptr) return false;
    return TakeParts(rect);
}

void DamageTracker::BeginPresent(const XRectangle& rect)
{
    grabbed_ = !ExpectsDamage(rect);
    if (grabbed_) XGrabServer(display_);
}

void DamageTracker::EndPresent(const XRectangle& rect)
{
    // Our own drawing of rect is all the damage there since the grab began, and whatever
    // another client drew there before it is covered by what we drew.
    XRectangle r = rect;
    XFixesSetRegion(display_, repair_, &r, 1);
    XDamageSubtract(display_, damage_, repair_, None);
    if (!grabbed_) {
        Forget(rect);
        return;
    }
    XUngrabServer(display_);
    grabbed_ = false;

    UniqueRegion drawn;
    if (stale_.get() == nullptr || drawn.get() == nullptr) return;
    XUnionRectWithRegion(&r, drawn.get(), drawn.get());
    XSubtractRegion(stale_.get(), drawn.get(), stale_.get());
}

bool DamageTracker::IsOwnEvent(const XEvent& event) const
{
    return event.type == event_base_ + XDamageNotify &&
           reinterpret_cast<const XDamageNotifyEvent*>(&event)->damage == damage_;
}

void DamageTracker::DrainEvents()
{
    EventMatch match{event_base_ + XDamageNotify, damage_};
    XEvent event;
    while (XCheckIfEvent(display_, &event, MatchesDamage, reinterpret_cast<XPointer>(&match))) {
    }
}

}  // namespace x11
