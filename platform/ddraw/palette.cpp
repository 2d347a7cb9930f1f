/*
 * The surface is retained first and dropped last, because Device() reaches the device through it.
 */
#include "ddraw/palette.h"

namespace ddraw {

PaletteObject::PaletteObject(PrimarySurface& surface) : RefCounted("Palette"), surface_(surface)
{
    surface_.Retain();
    Device().ObjectCreated(ObjectName(), static_cast<IDirectDrawPalette*>(this));
}

PaletteObject::~PaletteObject()
{
    Device().ObjectDestroyed(ObjectName(), static_cast<IDirectDrawPalette*>(this));
    surface_.Drop();
}

}  // namespace ddraw
