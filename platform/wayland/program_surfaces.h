#pragma once
// The program's own toplevel surfaces, as the window system that made them knows them:
// where each one's client area lies on the screen the program sees (the output, in its
// own pixels) and whether it is shown. The display driver reads this to present into
// them; a Wayland client cannot place its windows, so the place is the program's own.
// The driver writes back which surfaces wait for the compositor to show a frame.
#include <wayland-client.h>

#include <cstdint>
#include <vector>

#include "vcl/program_window_list.h"

namespace wayland {

struct ProgramSurface {
    wl_surface* surface = nullptr;
    int x = 0;  // the client area's top-left pixel on the screen
    int y = 0;
    unsigned width = 0;  // the client area in buffer pixels
    unsigned height = 0;
    // Configured by the compositor (the first configure acknowledged) and not hidden:
    // a buffer attached now is shown.
    bool viewable = false;
    // Counts every change of place, size or visibility: a reader compares it.
    std::uint64_t changes = 0;
    bool operator==(const ProgramSurface&) const = default;
};

class ProgramSurfaces {
public:
    // Adds the surface, or replaces what was known of it.
    void Update(const ProgramSurface& surface);
    void Remove(wl_surface* surface);
    // In the order the surfaces were first added.
    const std::vector<ProgramSurface>& All() const { return list_.All(); }
    std::uint64_t generation() const { return list_.generation(); }

    // A frame callback the driver asked for on the surface, and its end (it came, or the
    // driver dropped it). While one is out the compositor has not shown the surface's last
    // commit, and it sends none while it shows nothing of the surface. Not a change: the
    // generation stays. An Update that moves, resizes or hides the surface ends it too.
    void FrameAwaited(wl_surface* surface);
    void FrameEnded(wl_surface* surface);
    bool AwaitsFrame(wl_surface* surface) const;

private:
    vcl::ProgramWindowList<ProgramSurface, &ProgramSurface::surface> list_;
    std::vector<wl_surface*> awaited_;  // one entry for each frame callback out
};

}  // namespace wayland
