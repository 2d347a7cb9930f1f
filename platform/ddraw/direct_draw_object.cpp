#include "ddraw/direct_draw_object.h"

#include <new>

#include "ddraw/primary_surface.h"
#include "ddraw/surface_description.h"

namespace ddraw {

DirectDrawObject::DirectDrawObject(std::unique_ptr<DisplayDevice> device, std::shared_ptr<LockTable> screen_locks)
    : RefCounted("DirectDraw"),
      device_(std::move(device)),
      locks_(std::move(screen_locks)),
      changes_(device_->Mode(), device_->PartCost(), device_->PresentWaits())
{
    device_->ObjectCreated(ObjectName(), static_cast<IDirectDraw*>(this));
}

// The body runs before the members are destroyed, so device_ can still be told.
DirectDrawObject::~DirectDrawObject() { device_->ObjectDestroyed(ObjectName(), static_cast<IDirectDraw*>(this)); }

HRESULT DirectDrawObject::SetCooperativeLevel(HWND window, DWORD flags)
{
    const HRESULT intercepted = Intercept("SetCooperativeLevel", [&](Call& call) { call.args = {window, flags}; });
    if (intercepted != DD_OK) {
        return intercepted;
    }
    // Windowed sharing of the desktop is all there is; exclusive modes are not offered.
    if (flags == 0) {
        return DDERR_INVALIDPARAMS;
    }
    return (flags & DDSCL_NORMAL) != 0 ? DD_OK : DDERR_UNSUPPORTED;
}

HRESULT DirectDrawObject::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer)
{
    const HRESULT intercepted = Intercept("CreateSurface", [&](Call& call) {
        call.args = {Address(desc), Address(surface), Address(outer)};
        if (desc != nullptr) {
            call.desc = *desc;
        }
    });
    if (intercepted != DD_OK) {
        if (surface != nullptr) {
            *surface = nullptr;
        }
        return intercepted;
    }
    if (surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC) || outer != nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    // The caps are read whether or not DDSD_CAPS is set: a request for the primary
    // surface is plain from them alone.
    if ((desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) == 0) {
        return DDERR_UNSUPPORTED;
    }
    if (!UsableMode(device_->Mode())) {
        return DDERR_GENERIC;
    }
    if (!primary_open_) {
        if (const HRESULT result = device_->OpenPrimary(); result != DD_OK) {
            return result;
        }
        if (device_->Memory() == nullptr) {
            return DDERR_OUTOFMEMORY;
        }
        primary_open_ = true;
        // What a part costs, and whether presents are timed, depend on the memory the
        // device could make (shared, or through the socket where the server cannot share it).
        changes_.SetPartCost(device_->PartCost());
        changes_.SetWeigh(device_->PresentWaits());
    }
    auto* made = new (std::nothrow) PrimarySurface(*this);
    if (made == nullptr) {
        return DDERR_OUTOFMEMORY;
    }
    *surface = made;
    return DD_OK;
}

}  // namespace ddraw
