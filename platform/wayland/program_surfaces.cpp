#include "wayland/program_surfaces.h"

#include <algorithm>

namespace wayland {

void ProgramSurfaces::Update(const ProgramSurface& surface)
{
    auto found = std::find_if(surfaces_.begin(), surfaces_.end(),
                              [&](const ProgramSurface& s) { return s.surface == surface.surface; });
    if (found == surfaces_.end()) {
        surfaces_.push_back(surface);
    } else {
        if (*found == surface) return;
        // Moved, resized or hidden: the driver drops the callback of the last commit at its
        // next look, and a compositor that configured a new size shows nothing of the
        // surface until a buffer of that size comes, so the program must not wait for it.
        if (!surface.viewable || surface.x != found->x || surface.y != found->y || surface.width != found->width ||
            surface.height != found->height)
            std::erase(awaited_, surface.surface);
        *found = surface;
    }
    ++generation_;
}

void ProgramSurfaces::Remove(wl_surface* surface)
{
    const auto size = surfaces_.size();
    std::erase_if(surfaces_, [&](const ProgramSurface& s) { return s.surface == surface; });
    std::erase(awaited_, surface);
    if (surfaces_.size() != size) ++generation_;
}

void ProgramSurfaces::FrameAwaited(wl_surface* surface) { awaited_.push_back(surface); }

void ProgramSurfaces::FrameEnded(wl_surface* surface)
{
    const auto found = std::find(awaited_.begin(), awaited_.end(), surface);
    if (found != awaited_.end()) awaited_.erase(found);
}

bool ProgramSurfaces::AwaitsFrame(wl_surface* surface) const
{
    return std::find(awaited_.begin(), awaited_.end(), surface) != awaited_.end();
}

}  // namespace wayland
