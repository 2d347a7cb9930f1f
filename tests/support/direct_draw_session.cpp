/*
 * Opens a primary surface through a chosen driver and reads or writes single pixels of its locked
 * memory. The constructor leaves the two creation results in public members instead of failing, so
 * a caller must check that surface is not null before Describe or Lock. ReadLocked and WriteLocked
 * take the description that Lock filled, and may be used only until Unlock.
 */
#include "support/direct_draw_session.h"

using namespace kernel;
using namespace ddraw;

namespace testsupport {
namespace {

BYTE* PixelAt(const DDSURFACEDESC& desc, int x, int y)
{
    // The casts come before the products, so offsets are computed at pointer width and keep the
    // sign of the pitch.
    return static_cast<BYTE*>(desc.lpSurface) + static_cast<std::ptrdiff_t>(y) * desc.lPitch +
           static_cast<std::ptrdiff_t>(x) * (desc.ddpfPixelFormat.dwRGBBitCount / 8);
}

}  // namespace

DirectDrawSession::DirectDrawSession(ddraw::DisplayDriver* driver)
{
    // The driver is installed before DirectDrawCreate runs; as a member, the scope outlives the
    // Release call in the destructor's body.
    if (driver != nullptr) scope_ = std::make_unique<ddraw::ActiveDriverScope>(*driver);
    create_result = DirectDrawCreate(nullptr, &object, nullptr);
    if (object == nullptr) return;
    object->SetCooperativeLevel(1, DDSCL_NORMAL);
    DDSURFACEDESC request{};
    request.dwSize = sizeof request;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    surface_result = object->CreateSurface(&request, &surface, nullptr);
}

DirectDrawSession::~DirectDrawSession() { Release(); }

void DirectDrawSession::Release()
{
    if (surface != nullptr) surface->Release();
    if (object != nullptr) object->Release();
    // Cleared so that a second Release, such as the destructor's after an early call, does
    // nothing.
    surface = nullptr;
    object = nullptr;
}

DDSURFACEDESC DirectDrawSession::Describe()
{
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    surface->GetSurfaceDesc(&desc);
    return desc;
}

HRESULT DirectDrawSession::Lock(const RECT* rect, DDSURFACEDESC& desc)
{
    desc = DDSURFACEDESC{};
    desc.dwSize = sizeof desc;
    RECT copy = rect != nullptr ? *rect : RECT{};
    return surface->Lock(rect != nullptr ? &copy : nullptr, &desc, 0, nullptr);
}

std::uint32_t ReadLocked(const DDSURFACEDESC& desc, int x, int y)
{
    const BYTE* at = PixelAt(desc, x, y);
    switch (desc.ddpfPixelFormat.dwRGBBitCount) {
    case 8:
        return *at;
    case 16: {
        // Copied with memcpy because the address need not be aligned for the type.
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    case 24:
        return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16;
    default: {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

void WriteLocked(const DDSURFACEDESC& desc, int x, int y, std::uint32_t value)
{
    BYTE* at = PixelAt(desc, x, y);
    switch (desc.ddpfPixelFormat.dwRGBBitCount) {
    case 8:
        *at = static_cast<BYTE>(value);
        break;
    case 16: {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    case 24:
        at[0] = static_cast<BYTE>(value);
        at[1] = static_cast<BYTE>(value >> 8);
        at[2] = static_cast<BYTE>(value >> 16);
        break;
    default:
        std::memcpy(at, &value, 4);
        break;
    }
}

}  // namespace testsupport
