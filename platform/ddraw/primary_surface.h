#pragma once
// The primary surface: the whole screen, locked a rectangle at a time. It keeps its
// DirectDraw object (and so the device) alive, and its geometry never changes.
#include <optional>

#include "ddraw/direct_draw_object.h"

namespace ddraw {

class PrimarySurface final : public RefCounted<IDirectDrawSurface> {
public:
    // Made with new by its DirectDraw object, after the device's primary memory is open.
    explicit PrimarySurface(DirectDrawObject& owner);

    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override;
    HRESULT GetPalette(IDirectDrawPalette** palette) override;
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(void* address) override;
    HRESULT UnlockRects(void* address, const RECT* rects, DWORD count) override;

    DisplayDevice& Device() override { return owner_.Device(); }

private:
    ~PrimarySurface() override;

    RECT Whole() const;
    // Takes the hold of the lock that gave `address` out of the table. Null, with `result`
    // the unlock's answer, where nothing is to be presented: no such lock, a lost screen
    // (DDERR_SURFACELOST), or a lock that handed out no memory (DD_OK).
    std::optional<HeldLock> EndHold(void* address, HRESULT& result);
    // Where the rectangle's top-left pixel lies in the memory.
    std::size_t Offset(const RECT& rect) const;

    DirectDrawObject& owner_;
    const DisplayMode mode_;
};

}  // namespace ddraw
