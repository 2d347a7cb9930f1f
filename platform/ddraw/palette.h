#pragma once
// The palette object of a palette-indexed primary surface. It stands for the screen's
// colormap and offers nothing beyond its reference count; it keeps its surface alive.
#include "ddraw/primary_surface.h"

namespace ddraw {

class PaletteObject final : public RefCounted<IDirectDrawPalette> {
public:
    // Made with new by its surface.
    explicit PaletteObject(PrimarySurface& surface);

    DisplayDevice& Device() override { return surface_.Device(); }

private:
    ~PaletteObject() override;

    PrimarySurface& surface_;
};

}  // namespace ddraw
