#include "ddraw/primary_surface.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "ddraw/palette.h"
#include "ddraw/rect.h"
#include "ddraw/rect_union.h"
#include "ddraw/surface_description.h"

namespace ddraw {

PrimarySurface::PrimarySurface(DirectDrawObject& owner)
    : RefCounted("Surface"), owner_(owner), mode_(owner.Device().Mode())
{
    owner_.Retain();
    Device().ObjectCreated(ObjectName(), static_cast<IDirectDrawSurface*>(this));
}

PrimarySurface::~PrimarySurface()
{
    // Locks still held are simply given up: nothing is presented for them.
    for (const HeldLock& held : owner_.Locks().DropAll(this)) {
        if (held.finding_changes) owner_.Changes().Abandoned(held.rect);
        Device().Abandoned(held.rect);
    }
    Device().ObjectDestroyed(ObjectName(), static_cast<IDirectDrawSurface*>(this));
    owner_.Drop();
}

// With a pitch of 2560 and 4 bytes per pixel, left 10 and top 2 give 2 * 2560 + 10 * 4 = 5160.
// Widening to size_t before multiplying keeps large offsets from overflowing LONG.
std::size_t PrimarySurface::Offset(const RECT& rect) const
{
    return std::size_t(rect.top) * std::size_t(mode_.pitch) +
           std::size_t(rect.left) * std::size_t(mode_.bytes_per_pixel());
}

RECT PrimarySurface::Whole() const
{
    return RECT{0, 0, static_cast<LONG>(mode_.width), static_cast<LONG>(mode_.height)};
}

HRESULT PrimarySurface::GetSurfaceDesc(DDSURFACEDESC* desc)
{
    const HRESULT intercepted = Intercept("GetSurfaceDesc", [&](Call& call) {
        call.args = {Address(desc)};
        if (desc != nullptr) {
            call.desc = *desc;
        }
    });
    if (intercepted != DD_OK) {
        return intercepted;
    }
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) {
        return DDERR_INVALIDPARAMS;
    }
    DescribeSurface(mode_, *desc);
    return DD_OK;
}

HRESULT PrimarySurface::GetPalette(IDirectDrawPalette** palette)
{
    const HRESULT intercepted = Intercept("GetPalette", [&](Call& call) { call.args = {Address(palette)}; });
    if (intercepted != DD_OK) {
        if (palette != nullptr) {
            *palette = nullptr;
        }
        return intercepted;
    }
    if (palette == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *palette = nullptr;
    if (!Device().HasPalette()) {
        return DDERR_NOPALETTEATTACHED;
    }
    auto* made = new (std::nothrow) PaletteObject(*this);
    if (made == nullptr) {
        return DDERR_OUTOFMEMORY;
    }
    *palette = made;
    return DD_OK;
}

HRESULT PrimarySurface::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event)
{
    const HRESULT intercepted = Intercept("Lock", [&](Call& call) {
        call.args = {Address(rect), Address(desc), flags, Address(event)};
        if (rect != nullptr) {
            call.has_rect = true;
            call.rect = *rect;
        }
        if (desc != nullptr) {
            call.desc = *desc;
        }
    });
    if (intercepted != DD_OK) {
        return intercepted;
    }
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) {
        return DDERR_INVALIDPARAMS;
    }
    DisplayDevice& device = Device();
    if (device.Lost()) {
        return DDERR_SURFACELOST;
    }
    const RECT area = rect != nullptr ? *rect : Whole();
    if (!WithinSurface(area, mode_.width, mode_.height)) {
        return DDERR_INVALIDPARAMS;
    }
    // One thread, and nobody else to give the rectangle back: waiting could only hang,
    // so a busy rectangle is reported at once whatever the flags say.
    LockTable& locks = owner_.Locks();
    if (locks.OverlapsHeld(area)) {
        return DDERR_SURFACEBUSY;
    }
    RECT written = area;
    if (const HRESULT result = device.Fetch(area, written); result != DD_OK) {
        return result;
    }
    BYTE* const memory = device.Memory();
    BYTE* const address = memory != nullptr ? memory + Offset(area) : nullptr;
    bool finding = false;
    if (device.Showing(area)) {
        finding = owner_.Changes().Locked(memory, area, written, device.Reference(area));
    } else {
        owner_.Changes().Abandoned(area);  // written unseen: the shadow no longer holds it
    }
    locks.Hold(HeldLock{area, address, this, finding});
    DescribeSurface(mode_, *desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = address;
    return DD_OK;
}

std::optional<HeldLock> PrimarySurface::EndHold(void* address, HRESULT& result)
{
    result = DD_OK;
    auto held = owner_.Locks().Take(this, address, Whole());
    if (!held) {
        result = DDERR_NOTLOCKED;
        return std::nullopt;
    }
    // The hold ends either way: a lost screen takes nothing back, and a failed present
    // leaves nothing the caller could retry with the same address.
    if (Device().Lost()) {
        result = DDERR_SURFACELOST;
        return std::nullopt;
    }
    if (held->address == nullptr) {
        return std::nullopt;  // no memory was handed out, so nothing was written to show
    }
    return held;
}

HRESULT PrimarySurface::Unlock(void* address)
{
    const HRESULT intercepted = Intercept("Unlock", [&](Call& call) { call.args = {Address(address)}; });
    if (intercepted != DD_OK) {
        return intercepted;
    }
    HRESULT ended = DD_OK;
    const auto held = EndHold(address, ended);
    if (!held) {
        return ended;
    }
    DisplayDevice& device = Device();
    ChangeFinder& changes = owner_.Changes();
    const BYTE* const memory = static_cast<const BYTE*>(held->address) - Offset(held->rect);
    const std::vector<RECT> parts =
        held->finding_changes ? changes.Changed(memory, held->rect) : std::vector<RECT>{held->rect};
    // Timed where the present's time is what it costs: the finder weighs it against comparing.
    const std::int64_t started = changes.Now();
    const HRESULT result = device.Present(parts);
    if (result == DD_OK) changes.Presented(held->rect, held->finding_changes, started);
    return result;
}

HRESULT PrimarySurface::UnlockRects(void* address, const RECT* rects, DWORD count)
{
    const HRESULT intercepted = Intercept("UnlockRects", [&](Call& call) {
        call.args = {Address(address), Address(rects), count};
        if (rects != nullptr) {
            call.rects.assign(rects, rects + count);
        }
    });
    if (intercepted != DD_OK) {
        return intercepted;
    }
    if (rects == nullptr && count > 0) {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT ended = DD_OK;
    const auto held = EndHold(address, ended);
    if (!held) {
        return ended;
    }
    DisplayDevice& device = Device();
    const std::vector<RECT> parts = DisjointParts(rects, count, held->rect);
    // The finder's shadow holds what the screen shows: the parts shown now are taken into
    // it, the rest keeps the lock's, so a later unlock sends what was written there.
    if (held->finding_changes) {
        const BYTE* const memory = static_cast<const BYTE*>(held->address) - Offset(held->rect);
        owner_.Changes().Told(memory, held->rect, parts);
    }
    return device.Present(parts);
}

}  // namespace ddraw
