#pragma once
// Which damage tracker watches each drawable the X11 driver reads and presents: in the root
// way the root's, for the whole screen; in the window way one for each of the program's
// windows, in the window's coordinates. A window's tracker is made at its first lock, made
// again when the window is resized, and forgets everything when the window moves, is shown
// or hidden, or was resized and back since the last lock: the memory then lies elsewhere on
// the window, or the window lost what it held. Only the way in
// use is watched: the other way's trackers would only cost notifications.
#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "x11/present_target.h"
#include "x11/damage_tracker.h"
#include "x11/program_windows.h"

namespace ddraw {

class DamageWatch {
public:
    DamageWatch(Display* display, Window root, unsigned width, unsigned height, const x11::ProgramWindows& windows);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Called at each lock and present with the way it takes; a change of way drops the
    // trackers of the other one.
    void Use(PresentWay way);

    // The tracker of a piece's drawable in the way in use, or null where none can be had
    // (no DAMAGE on the server, a window the registry does not list).
    x11::DamageTracker* For(Window drawable);

    // Hands a notification to the tracker it belongs to; false for any other event.
    bool Take(const XEvent& event);

    // Everything of every drawable may differ from the memory (the memory was made anew).
    void ForgetAll();

private:
    struct Watched {
        x11::ProgramWindow seen;
        std::unique_ptr<x11::DamageTracker> damage;
    };
    std::unique_ptr<x11::DamageTracker> Make(Drawable drawable, unsigned width, unsigned height);
    void Follow();
    void Drop(std::unique_ptr<x11::DamageTracker>& damage);

    Display* display_;
    Window root_;
    unsigned width_;
    unsigned height_;
    const x11::ProgramWindows& windows_;
    PresentWay way_ = PresentWay::Root;
    std::unique_ptr<x11::DamageTracker> root_damage_;
    bool root_tried_ = false;  // made, or found impossible, once
    std::vector<Watched> watched_;
    std::uint64_t generation_ = 0;  // of the registry, when watched_ last followed it
};

}  // namespace ddraw
