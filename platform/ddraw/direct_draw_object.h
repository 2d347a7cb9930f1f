#pragma once
// The DirectDraw object: owns the display device it was opened on, whose one
// screen-sized memory its primary surfaces share, and shares the screen's locks with
// the other objects on the same screen.
#include <memory>

#include "ddraw/change_finder.h"
#include "ddraw/lock_table.h"
#include "ddraw/ref_counted.h"

namespace ddraw {

class DirectDrawObject final : public RefCounted<IDirectDraw> {
public:
    // Made with new; the one reference is the caller's.
    DirectDrawObject(std::unique_ptr<DisplayDevice> device, std::shared_ptr<LockTable> screen_locks);

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override;

    DisplayDevice& Device() override { return *device_; }
    LockTable& Locks() { return *locks_; }
    // What the callers of this object's locks changed in its memory.
    ChangeFinder& Changes() { return changes_; }

private:
    ~DirectDrawObject() override;

    std::unique_ptr<DisplayDevice> device_;
    bool primary_open_ = false;  // OpenPrimary has succeeded; every surface uses that memory
    std::shared_ptr<LockTable> locks_;
    ChangeFinder changes_;
};

}  // namespace ddraw
