#pragma once
// The DirectDraw object: owns the display device it was opened on and the locks held
// on its primary surfaces, which share the device's one screen-sized memory.
#include <memory>

#include "ddraw/lock_table.h"
#include "ddraw/ref_counted.h"

namespace ddraw {

class DirectDrawObject final : public RefCounted<IDirectDraw> {
public:
    // Made with new; the one reference is the caller's.
    explicit DirectDrawObject(std::unique_ptr<DisplayDevice> device);

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override;

    DisplayDevice& Device() override { return *device_; }
    LockTable& Locks() { return locks_; }

private:
    ~DirectDrawObject() override;

    std::unique_ptr<DisplayDevice> device_;
    bool primary_open_ = false;  // OpenPrimary has succeeded; every surface uses that memory
    LockTable locks_;
};

}  // namespace ddraw
