/*
 * Keeps one record per surface, and a generation number that moves only when the list really
 * changes, so a reader can skip rereading.
 */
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
        // An equal record returns before the count, so repeated updates don't look like news.
        if (*found == surface) return;
        *found = surface;
    }
    ++generation_;
}

void ProgramSurfaces::Remove(wl_surface* surface)
{
    const auto size = surfaces_.size();
    std::erase_if(surfaces_, [&](const ProgramSurface& s) { return s.surface == surface; });
    if (surfaces_.size() != size) ++generation_;
}

}  // namespace wayland
