#include "x11/damage_watch.h"

#include <algorithm>

#include "x11/connection.h"

namespace ddraw {

DamageWatch::DamageWatch(Display* display, Window root, unsigned width, unsigned height,
                         const x11::ProgramWindows& windows)
    : display_(display), root_(root), width_(width), height_(height), windows_(windows)
{}

DamageWatch::~DamageWatch()
{
    Drop(root_damage_);
    for (Watched& watched : watched_) Drop(watched.damage);
}

std::unique_ptr<x11::DamageTracker> DamageWatch::Make(Drawable drawable, unsigned width, unsigned height)
{
    // Refused (the window just went, the server is out of memory) means no tracker: every
    // lock there fetches all of it.
    x11::ErrorTrap trap(display_);
    auto damage = x11::DamageTracker::Create(display_, drawable, width, height);
    if (trap.Sync() != Success) {
        // Whatever was made went with the error; its destruction may fail too, quietly.
        Drop(damage);
        return nullptr;
    }
    return damage;
}

void DamageWatch::Drop(std::unique_ptr<x11::DamageTracker>& damage)
{
    // A window's damage object goes with the window: destroying it after is an error that
    // only says so.
    if (!damage) return;
    x11::ErrorTrap trap(display_);
    damage.reset();
}

void DamageWatch::Use(PresentWay way)
{
    if (way != way_) {
        way_ = way;
        if (way == PresentWay::Root) {
            for (Watched& watched : watched_) Drop(watched.damage);
            watched_.clear();
        } else {
            // Windows are watched from their first lock on, as the registry has them then.
            Drop(root_damage_);
            root_tried_ = false;
            generation_ = windows_.generation();
        }
    }
    if (way == PresentWay::Windows && generation_ != windows_.generation()) Follow();
}

void DamageWatch::Follow()
{
    generation_ = windows_.generation();
    const std::vector<x11::ProgramWindow>& all = windows_.All();
    std::erase_if(watched_, [&](Watched& watched) {
        const auto now =
            std::find_if(all.begin(), all.end(), [&](const x11::ProgramWindow& w) { return w.id == watched.seen.id; });
        if (now == all.end() || now->width != watched.seen.width || now->height != watched.seen.height) {
            // Gone, or resized: made again at its next lock, at its new size.
            Drop(watched.damage);
            return true;
        }
        // Moved, shown, hidden, or resized and back: what the window holds is not what it
        // held, or lies elsewhere on the memory.
        if (now->x != watched.seen.x || now->y != watched.seen.y || now->viewable != watched.seen.viewable ||
            now->changes != watched.seen.changes) {
            if (watched.damage) watched.damage->ForgetAll();
            watched.seen = *now;
        }
        return false;
    });
}

x11::DamageTracker* DamageWatch::For(Window drawable)
{
    if (way_ == PresentWay::Root) {
        if (drawable != root_) return nullptr;
        if (!root_tried_) {
            root_tried_ = true;
            root_damage_ = Make(root_, width_, height_);
        }
        return root_damage_.get();
    }
    for (Watched& watched : watched_)
        if (watched.seen.id == drawable) return watched.damage.get();
    const std::vector<x11::ProgramWindow>& all = windows_.All();
    const auto window =
        std::find_if(all.begin(), all.end(), [&](const x11::ProgramWindow& w) { return w.id == drawable; });
    if (window == all.end()) return nullptr;
    watched_.push_back(Watched{*window, Make(window->id, window->width, window->height)});
    return watched_.back().damage.get();
}

bool DamageWatch::Take(const XEvent& event)
{
    if (root_damage_ && root_damage_->Take(event)) return true;
    for (Watched& watched : watched_)
        if (watched.damage && watched.damage->Take(event)) return true;
    return false;
}

void DamageWatch::ForgetAll()
{
    if (root_damage_) root_damage_->ForgetAll();
    for (Watched& watched : watched_)
        if (watched.damage) watched.damage->ForgetAll();
}

}  // namespace ddraw
