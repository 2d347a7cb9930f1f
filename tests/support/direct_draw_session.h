#pragma once
// The display library opened the way the control opens it (DirectDrawCreate, normal
// cooperation, the primary surface), through a chosen display driver, and released
// in reverse order at the end of the scope.
#include <cstdint>
#include <cstring>
#include <memory>

#include "scanpane/ddraw/ddraw.h"
#include "ddraw/display_driver.h"

using namespace kernel;
using namespace ddraw;

namespace testsupport {

class DirectDrawSession {
public:
    // Opens with the driver installed for the session's life (the active one when null).
    explicit DirectDrawSession(ddraw::DisplayDriver* driver = nullptr);
    ~DirectDrawSession();
    DirectDrawSession(const DirectDrawSession&) = delete;
    DirectDrawSession& operator=(const DirectDrawSession&) = delete;

    HRESULT create_result = DDERR_GENERIC;   // of DirectDrawCreate
    HRESULT surface_result = DDERR_GENERIC;  // of CreateSurface
    IDirectDraw* object = nullptr;
    IDirectDrawSurface* surface = nullptr;

    DDSURFACEDESC Describe();
    // Locks rect (the whole surface when null) and fills desc on success.
    HRESULT Lock(const RECT* rect, DDSURFACEDESC& desc);
    HRESULT Unlock(const DDSURFACEDESC& desc) { return surface->Unlock(desc.lpSurface); }
    void Release();

private:
    std::unique_ptr<ddraw::ActiveDriverScope> scope_;
};

// Pixel (x, y) of a locked rectangle, at the description's pitch and bit count.
std::uint32_t ReadLocked(const DDSURFACEDESC& desc, int x, int y);
void WriteLocked(const DDSURFACEDESC& desc, int x, int y, std::uint32_t value);

}  // namespace testsupport
