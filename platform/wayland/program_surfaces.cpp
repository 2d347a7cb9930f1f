#include "wayland/program_surfaces.h"

#include <algorithm>

namespace wayland {

void ProgramSurfaces::Update(const ProgramSurface& surface)
{
    // Moved, resized or hidden: the driver drops the callback of the last commit at its
    // next look, and a compositor that configured a new size shows nothing of the
    // surface until a buffer of that size comes, so the program must not wait for it.
    if (const ProgramSurface* known = list_.Find(surface.surface);
        known != nullptr && (!surface.viewable || surface.x != known->x || surface.y != known->y ||
                             surface.width != known->width || surface.height != known->height))
        std::erase(awaited_, surface.surface);
    list_.Update(surface);
}

void ProgramSurfaces::Remove(wl_surface* surface)
{
    list_.Remove(surface);
    std::erase(awaited_, surface);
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
