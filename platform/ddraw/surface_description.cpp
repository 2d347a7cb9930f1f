/*
 * Checks a display mode and turns one into a DirectDraw description record. DescribeSurface tests
 * nothing itself and copies the mode as given, so a mode from a driver belongs through UsableMode
 * first.
 */
#include "ddraw/surface_description.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ddraw {

bool UsableMode(const DisplayMode& mode)
{
    constexpr std::uint64_t long_max = std::numeric_limits<LONG>::max();
    const DWORD bits = mode.format.bits_per_pixel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return false;
    }
    if (mode.width == 0 || mode.height == 0 || mode.width > long_max || mode.height > long_max) {
        return false;
    }
    // The sign test comes first, as a negative pitch cast to unsigned would look huge and pass. A
    // 640-pixel row at 24 bits needs a pitch of at least 1920.
    if (mode.pitch <= 0 || std::uint64_t{mode.width} * mode.bytes_per_pixel() > std::uint64_t(mode.pitch)) {
        return false;
    }
    return std::uint64_t(mode.pitch) * mode.height <= std::numeric_limits<std::size_t>::max();
}

void DescribeSurface(const DisplayMode& mode, DDSURFACEDESC& desc)
{
    // Kept aside because the reset on the next line zeroes the caller's dwSize too.
    const DWORD size = desc.dwSize;
    desc = DDSURFACEDESC{};
    desc.dwSize = size;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc.dwWidth = mode.width;
    desc.dwHeight = mode.height;
    desc.lPitch = mode.pitch;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = mode.format.flags;
    desc.ddpfPixelFormat.dwRGBBitCount = mode.format.bits_per_pixel;
    desc.ddpfPixelFormat.dwRBitMask = mode.format.red_mask;
    desc.ddpfPixelFormat.dwGBitMask = mode.format.green_mask;
    desc.ddpfPixelFormat.dwBBitMask = mode.format.blue_mask;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
}

}  // namespace ddraw
