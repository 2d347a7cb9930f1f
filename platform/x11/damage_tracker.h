#pragma once
// Knows which parts of a drawable may no longer hold what the program last fetched from
// or presented onto it: everything the server has drawn there since, by any client,
// except the program's own presents. Built on the DAMAGE extension, with the regions of
// XFixes: the server adds every drawing operation's area to a damage region as it runs
// it; at each check the region is taken and emptied in one request, followed by a round
// trip, so that whatever the server drew before the check is seen. The program's own
// presents are discounted by removing their rectangle from the damage region under a
// server grab, so that no other client's drawing can fall between the two.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <memory>

#include "x11/region.h"

namespace x11 {

class DamageTracker {
public:
    // Null when the server lacks DAMAGE 1.1 or XFixes 2.0, or the damage object cannot be
    // made. Everything of the drawable's width x height starts stale.
    static std::unique_ptr<DamageTracker> Create(Display* display, Drawable drawable,
                                                 unsigned width, unsigned height);
    ~DamageTracker();
    DamageTracker(const DamageTracker&) = delete;
    DamageTracker& operator=(const DamageTracker&) = delete;

    // Takes the damage the server collected (one request and a round trip) and returns
    // the bounding box of the part of `rect` that may be stale, in `stale`; false when
    // no part is. On any failure to learn the damage, all of `rect` is stale.
    bool Stale(const XRectangle& rect, XRectangle& stale);

    // Whether the last look found others drawing into `rect` (a rectangle overlapping the
    // one looked at then): the next lock there had better fetch it without asking first
    // (BeginFetch, the fetch, EndFetch: one round trip, as a plain fetch takes).
    bool ExpectsDamage(const XRectangle& rect) const;

    // Bracket the caller's requests that fetch all of `rect`: Begin takes the damage so far
    // from the server (no round trip); End learns what it was (the round trip, which also
    // waits for the fetch) and keeps what lies outside `rect` as stale. False when the
    // damage could not be learnt; then everything is stale.
    void BeginFetch();
    bool EndFetch(const XRectangle& rect);

    // Brackets the caller's requests that draw the memory of `rect` over all of `rect` on
    // the drawable: Begin grabs the server, End removes `rect` from the server's damage and
    // lets go (neither waits for the server). After End the memory of `rect` counts as
    // matching; a caller that then learns the drawing failed calls Forget(rect).
    // Where others drew at the last look (ExpectsDamage), the grab is skipped: the damage
    // is removed all the same, but another client's drawing could fall between the present
    // and the removal, so `rect` stays stale and the next lock fetches it, which reads
    // whatever that drawing left.
    void BeginPresent(const XRectangle& rect);
    void EndPresent(const XRectangle& rect);

    // The memory of `rect`, or of everything, may no longer match the drawable: handed
    // to a writer, a failed request, a change the damage cannot describe.
    void Forget(const XRectangle& rect);
    void ForgetAll();

    // Whether `event` is one of this tracker's notifications (the program's event loop
    // drops them); DrainEvents removes those queued. A look drains them only once many
    // are queued, for a program that reads no events.
    bool IsOwnEvent(const XEvent& event) const;
    void DrainEvents();

private:
    // Adds the server's region parts_ to the stale region and notes whether it touched
    // rect; false when it cannot be read.
    bool TakeParts(const XRectangle& rect);
    bool Touches(const XRectangle& rect, XRectangle& box) const;

    DamageTracker(Display* display, Damage damage, XserverRegion parts, XserverRegion repair,
                  int event_base, unsigned width, unsigned height);
    Display* display_;
    Damage damage_;
    XserverRegion parts_;    // receives the damage at each check
    XserverRegion repair_;   // holds the rectangle of each present
    int event_base_;
    XRectangle whole_;
    UniqueRegion stale_;     // where the memory may differ from the drawable
    bool grabbed_ = false;          // this present is known to be all the damage it removes
    bool expects_damage_ = false;   // others drew into looked_at_ before the last look
    XRectangle looked_at_{};
};

}  // namespace x11
