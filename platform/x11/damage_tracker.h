#pragma once
// Knows which parts of a drawable may no longer hold what the program last fetched from
// or presented onto it: everything the server has drawn there since, by any client,
// except the program's own presents. Built on the DAMAGE extension at its raw level: the
// server sends one notification for every drawing operation on the drawable, stamped
// with the number of the last request of ours it had begun, so the stream says what
// was drawn before, by and after each of the program's own requests. A look needs no
// round trip: the notifications already come tell everything drawn before the last
// request of ours the server answered. No server grab and no region requests are needed.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <memory>
#include <optional>
#include <vector>

#include "x11/region.h"

namespace x11 {

class DamageTracker {
public:
    // Null when the server lacks DAMAGE 1.1, or the damage object cannot be made.
    // Everything of the drawable's width x height starts stale.
    static std::unique_ptr<DamageTracker> Create(Display* display, Drawable drawable, unsigned width, unsigned height);
    ~DamageTracker();
    DamageTracker(const DamageTracker&) = delete;
    DamageTracker& operator=(const DamageTracker&) = delete;

    // Called once at each lock, before anything else: whether the tracker watches the
    // drawable for this lock. Where others draw into the rectangle at every look, it stops
    // watching for a while, as every lock must fetch it anyway; then it returns false, and
    // the caller fetches all of the rectangle and presents it without brackets.
    bool NextLock();
    bool watching() const { return damage_ != None; }

    // The bounding box of the part of `rect` that may be stale, in `stale`, as far as the
    // notifications that have arrived tell (everything drawn before the last request of
    // ours the server answered); false when no part is. Sends nothing.
    bool Stale(const XRectangle& rect, XRectangle& stale);

    // Whether others drew into the rectangle of the last look (one overlapping `rect`)
    // between the look before it and that one: the next lock there had better fetch all
    // of it without asking first (BeginFetch, the fetch, EndFetch: one round trip, as a
    // plain fetch takes).
    bool ExpectsDamage(const XRectangle& rect) const;

    // Bracket the caller's requests that read all of `rect`: what was drawn before them
    // is in what they read, and the memory of `rect` counts as matching from End; what is
    // drawn from then on is stale. End makes the round trip (none when the reads already
    // waited for their replies). False when there is no region to keep (Xlib out of
    // memory); then everything is stale every time.
    void BeginFetch();
    bool EndFetch(const XRectangle& rect);

    // Whether the memory of `rect` may not be one picture of the drawable after the reads
    // of the last fetch bracket: others drew into it while the reads were under way (one
    // read of many done before the drawing, another after), or, when only `part` was read
    // after a look, outside `part` between the look and the reads. Such a memory is read
    // again, all of it, in one request. Call after EndFetch or EndPartialFetch.
    bool Torn() const { return torn_; }

    // Brackets the caller's requests that read `part` of `rect`, the part that the last
    // look (Stale) found stale, and makes the round trip that ends them, as EndFetch does;
    // Torn() then says whether the rest of `rect` still matches what was read.
    void EndPartialFetch(const XRectangle& rect, const XRectangle& part);

    // Ends the bracket (BeginFetch) of one request that reads all of `rect` again after a
    // torn read, without a round trip of its own.
    void EndReread(const XRectangle& rect);

    // Bracket the caller's requests that draw the memory of `rect` over all of `rect` on
    // the drawable (neither waits for the server). From End the memory of `rect` counts
    // as matching; a caller that then learns the drawing failed calls Forget(rect).
    // The next round trip checks that each request was seen drawing into `rect`, and
    // makes `rect` stale where one was not.
    void BeginPresent();
    void EndPresent(const XRectangle& rect);
    // Ends the bracket of one request that draws only `parts` (none overlapping another),
    // a copy over their bounding box clipped to them. The server reports such a request
    // as drawing all of the clip's bounding box; what lies between the parts was not drawn
    // over and keeps what it knew.
    void EndPresent(const std::vector<XRectangle>& parts);

    // The memory of `rect`, or of everything, may no longer match the drawable: a failed
    // request, a change the damage cannot describe.
    void Forget(const XRectangle& rect);
    void ForgetAll();

    // Notes one of this tracker's notifications and returns true; false for any other
    // event. Every notification must reach the tracker, in the order of the queue: the
    // program's event loop hands on those it reads, and each check takes the rest.
    bool Take(const XEvent& event);

private:
    // The program's requests that made the drawable match the memory over `rect`: a
    // present drawing it, or a fetch reading it. What was drawn before `first` is covered.
    // `first` may be early: requests sent beneath Xlib are counted only at its next one,
    // and what others drew before a present's drawing began is drawn over all the same.
    // A clipped present's `rect` is the bounding box of `parts`, the rectangles it drew.
    struct Cover {
        unsigned long first;
        unsigned long last;
        XRectangle rect;
        bool present;
        bool complete = false;              // the present was seen drawing all it drew
        std::optional<UniqueRegion> drawn;  // what it was seen drawing, when in parts
        std::vector<XRectangle> parts;      // empty: all of rect
    };

    DamageTracker(Display* display, Drawable drawable, Damage damage, int event_base, unsigned width, unsigned height);
    void Pause();
    bool Mine(const XEvent& event) const;  // a notification of damage_ or retired_
    static Bool IsMine(Display* display, XEvent* event, XPointer tracker);
    void Drain();
    void ReadAndDrain(bool synced);
    void Settle();
    void NoteBatch();
    void Draw(Cover& cover);
    void Present(const XRectangle& bounds, std::vector<XRectangle> parts);
    void Look(const XRectangle& rect);
    bool StalePart(const XRectangle& rect, XRectangle& stale) const;
    void WatchReads();
    void Read(const XRectangle& rect);
    void Fresh(const XRectangle& rect);
    void EndReads(const XRectangle& rect, const XRectangle& part);

    // Others' drawing while a fetch is under way, from its look to the end of its reads.
    struct Drawing {
        unsigned long serial;
        XRectangle box;
    };

    Display* display_;
    Drawable drawable_;
    Damage damage_;          // None while paused
    Damage retired_ = None;  // the one before, whose late notifications are dropped
    int busy_looks_ = 0;     // looks in a row that found others drawing into the rectangle
    int paused_locks_ = 0;
    int event_base_;
    XRectangle whole_;
    UniqueRegion stale_;             // where the memory may differ from the drawable
    UniqueRegion empty_;             // never changed
    UniqueRegion drawn_;             // a present's rectangle
    std::vector<Cover> covers_;      // not yet known to be settled
    unsigned long begun_ = 0;        // the first request of a fetch or present
    std::vector<XRectangle> batch_;  // one operation's rectangles, as they come
    unsigned long batch_serial_ = 0;
    unsigned long last_batch_serial_ = 0;  // the serial of the last whole operation
    bool others_since_look_ = false;       // others drew into looked_at_ since it was looked at
    bool expects_damage_ = false;
    XRectangle looked_at_{};
    bool watching_reads_ = false;           // from a look or BeginFetch to the end of the reads
    unsigned long reads_watched_from_ = 0;  // the last answered request at the look, or the first read
    std::vector<Drawing> during_reads_;
    bool too_much_during_reads_ = false;  // more drawings than are kept: assume the worst
    bool torn_ = false;
};

}  // namespace x11
