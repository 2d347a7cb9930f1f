#pragma once
// A virtual display made active, with the DirectDraw object and primary surface opened
// on it as the screen control opens them; whatever is still held is released at the end.
#include <gtest/gtest.h>

#include "virtual/display.h"

using namespace kernel;
using namespace ddraw;

namespace ddrawtest {

inline DDSURFACEDESC EmptyDesc()
{
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    return desc;
}

// The primary surface request: no DDSD_CAPS, the caps filled in all the same.
inline DDSURFACEDESC PrimaryRequest()
{
    DDSURFACEDESC desc = EmptyDesc();
    desc.dwFlags = 0;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return desc;
}

class Attached {
public:
    explicit Attached(DWORD width = 64, DWORD height = 48, ddraw::PixelFormat format = ddraw::kRgb32, LONG pitch = 0)
        : display(width, height, format, pitch), scope(display)
    {}
    ~Attached()
    {
        if (surface != nullptr) {
            surface->Release();
        }
        if (dd != nullptr) {
            dd->Release();
        }
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    // Use as ASSERT_NO_FATAL_FAILURE(Open()).
    void Open()
    {
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_NE(dd, nullptr);
        DDSURFACEDESC request = PrimaryRequest();
        ASSERT_EQ(dd->CreateSurface(&request, &surface, nullptr), DD_OK);
        ASSERT_NE(surface, nullptr);
    }

    // Locks rect (the whole surface when null) and returns the address handed out, or
    // null after adding a failure.
    BYTE* LockOrFail(const RECT* rect)
    {
        DDSURFACEDESC desc = EmptyDesc();
        RECT copy = rect != nullptr ? *rect : RECT{};
        const HRESULT result = surface->Lock(rect != nullptr ? &copy : nullptr, &desc, 0, nullptr);
        EXPECT_EQ(result, DD_OK);
        return result == DD_OK ? static_cast<BYTE*>(desc.lpSurface) : nullptr;
    }

    ddraw::VirtualDisplay display;
    ddraw::ActiveDriverScope scope;
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
};

}  // namespace ddrawtest
