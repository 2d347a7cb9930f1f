/*
 * Connects a control to the primary surface and lends out the memory of the screen rectangle under
 * it. Construction runs Attach, which creates the display object and the surface, reads the pixel
 * format into masks and channel tables, and fetches a palette for indexed formats; if a step
 * raises, Detach gives back what was already acquired. Lock maps the control's corners to the
 * screen and records pitch and position, which the Unlock taking rectangles relies on, so a Lock
 * must come first. Without an attached surface Lock returns null and both Unlocks do nothing.
 */
#include "scanpane/Scanpane.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ddraw/failure_note.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/exception.h"

using namespace ddraw;
using namespace vcl;

// Strips the mask's trailing zeros, which leaves the channel's largest value and its shift. Mask
// 0xF800 gives 31 and 11, so entry 128 is 128 * 31 / 255 = 15, stored as 15 << 11 = 0x7800, and
// entry 255 is 0xF800 again.
void BuildChannelTable(DWORD mask, TChannelTable& table)
{
    unsigned shift = 0;
    // The test for zero ends the loop on an empty mask, as an indexed format may have; the table
    // is then all zeros.
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    // 64-bit product: a channel wider than 24 bits would overflow 32 bits at i = 255.
    const std::uint64_t largest = mask;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint64_t scaled = (i * largest) / 255u;
        table[i] = static_cast<Integer>(static_cast<std::uint32_t>(scaled << shift));
    }
}

namespace {

// The surface's lock results, named as the display library names them.
std::string LockFailureMessage(HRESULT result)
{
    switch (result) {
    case DDERR_OUTOFMEMORY:
        return "ddErr_OutOfMemory while locking the surface";
    case DDERR_INVALIDPARAMS:
        return "ddErr_InvalidParams while locking the surface";
    case DDERR_INVALIDOBJECT:
        return "ddErr_InvalidObject while locking the surface";
    case DDERR_SURFACEBUSY:
        return "ddErr_SurfaceBusy while locking the surface";
    case DDERR_SURFACELOST:
        return "ddErr_SurfaceLost while locking the surface";
    case DDERR_WASSTILLDRAWING:
        return "ddErr_WasStillDrawning while locking the surface";
    default:
        break;
    }
    char code[16];
    // Through uint32_t, so that a negative result prints as its eight hex digits. With "0x" and
    // the terminator that is 11 characters of the 16.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(result)));
    return std::string("DirectDraw result ") + code + " while locking the surface";
}

}  // namespace

TScanpane::TScanpane(TComponent* AOwner) : TPaintBox(AOwner)
{
    // -1 stands for not known yet. Attach replaces the pitch and surface size; the four
    // destination values stay -1 until the first successful Lock.
    FDstWidth = FDstHeight = FDstTop = FDstLeft = -1;
    FDPitch = FSrfWidth = FSrfHeight = -1;
    FLocked = false;
    try {
        Attach();
    } catch (...) {
        // The destructor does not run for a constructor that throws; give back what
        // was acquired here instead.
        Detach();
        throw;
    }
}

TScanpane::~TScanpane() { Detach(); }

void TScanpane::Attach()
{
    // These early returns raise nothing: the control exists but stays unattached, with Primary
    // null, which is what Lock and Unlock test.
    if (Designing()) return;
    if (Application == nullptr) return;
    const HWND window = Application->Handle();
    if (window == 0) return;

    if (const HRESULT result = DirectDrawCreate(nullptr, &DDObject, nullptr); result != DD_OK)
        throw EExternalException("Cannot initialize IDirectDraw", result, ddraw::TakeFailureNote());
    if (DDObject == nullptr) return;

    DDObject->SetCooperativeLevel(window, DDSCL_NORMAL);

    // The request names the primary surface by its caps alone, with dwFlags 0.
    SurfaceDesc.dwSize = sizeof(DDSURFACEDESC);
    SurfaceDesc.dwFlags = 0;
    SurfaceDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    FStatus = DDObject->CreateSurface(&SurfaceDesc, &Primary, nullptr);
    if (FStatus != DD_OK) {
        // Cleared so that Detach, which runs when the constructor catches this, does not release a
        // pointer from a failed call.
        Primary = nullptr;
        throw EExternalException("Cannot initialize IDirectDrawSurface", FStatus);
    }
    // Overwrites the request with the surface's actual description, which ReadPixelFormat and the
    // lines below depend on.
    Primary->GetSurfaceDesc(&SurfaceDesc);
    ReadPixelFormat();

    const DWORD indexed = DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;
    // A palette is asked for just when the format is indexed, so a non-null Palette is what
    // PaletteIndexed takes as its sign.
    if ((SurfaceDesc.ddpfPixelFormat.dwFlags & indexed) != 0) {
        if (const HRESULT result = Primary->GetPalette(&Palette); result != DD_OK) {
            Palette = nullptr;
            throw EExternalException("Cannot initialize IDirectDrawPalette", result);
        }
    }

    FDPitch = SurfaceDesc.lPitch;
    FSrfWidth = static_cast<Integer>(SurfaceDesc.dwWidth);
    FSrfHeight = static_cast<Integer>(SurfaceDesc.dwHeight);
}

void TScanpane::ReadPixelFormat()
{
    const DDPIXELFORMAT& format = SurfaceDesc.ddpfPixelFormat;
    const DWORD bits = format.dwRGBBitCount;
    FPixelWidth = static_cast<Integer>(bits);
    FPixelLen = static_cast<Integer>(bits / 8);
    // 2^bits does not fit an Integer from 31 bits on: the mask keeps all pixel bits
    // (-1 at 32 bits), and the count saturates at the largest Integer.
    constexpr std::uint64_t most = std::numeric_limits<Integer>::max();
    // 16 bits give a count of 65536 and a mask of 0xFFFF. At 32 bits the count is 2^32, so the
    // mask becomes -1 and FColorCnt 2147483647. Counting in 64 bits keeps the shift and the
    // subtraction exact.
    const std::uint64_t count = bits >= 32 ? (std::uint64_t{1} << 32) : (std::uint64_t{1} << bits);
    FPixelMask = static_cast<Integer>(static_cast<std::uint32_t>(count - 1));
    FColorCnt = static_cast<Integer>(count > most ? most : count);
    FRMask = static_cast<Integer>(format.dwRBitMask);
    FGMask = static_cast<Integer>(format.dwGBitMask);
    FBMask = static_cast<Integer>(format.dwBBitMask);
    BuildChannelTable(format.dwRBitMask, FRTable);
    BuildChannelTable(format.dwGBitMask, FGTable);
    BuildChannelTable(format.dwBBitMask, FBTable);
}

void TScanpane::Detach()
{
    if (FLocked) Unlock(static_cast<BYTE*>(SurfaceDesc.lpSurface));
    // The palette and the surface go before the object they came from. Each pointer is cleared
    // after its release, so a further call finds nothing left to release.
    if (Palette != nullptr) Palette->Release();
    Palette = nullptr;
    if (Primary != nullptr) Primary->Release();
    Primary = nullptr;
    if (DDObject != nullptr) DDObject->Release();
    DDObject = nullptr;
}

Boolean TScanpane::PaletteIndexed() const { return !Designing() && Palette != nullptr; }

BYTE* TScanpane::Lock()
{
    if (Designing() || Primary == nullptr) return nullptr;

    // Both corners are converted at each call, so a control that moved since the last lock gets
    // its new place. Right and bottom are exclusive, which makes their differences the width and
    // height.
    const POINT topLeft = ClientToScreen(POINT{0, 0});
    const POINT bottomRight = ClientToScreen(POINT{Width(), Height()});
    RECT rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};

    const HRESULT result = Primary->Lock(&rect, &SurfaceDesc, 0, nullptr);
    if (result != DD_OK) throw EExternalException(LockFailureMessage(result), result);
    auto* address = static_cast<BYTE*>(SurfaceDesc.lpSurface);
    // A lock that came without memory cannot be written through; it is given back, or
    // every later lock of the rectangle would be busy.
    if (address == nullptr) {
        Primary->Unlock(nullptr);
        throw EExternalException("No surface memory while locking the surface");
    }

    // Reached after success alone, so a refused lock leaves the earlier values standing. The pitch
    // is read anew from each lock; callers should take DPitch after Lock, not before.
    FDPitch = SurfaceDesc.lPitch;
    FDstTop = topLeft.y;
    FDstLeft = topLeft.x;
    FDstWidth = bottomRight.x - topLeft.x;
    FDstHeight = bottomRight.y - topLeft.y;
    FSrfWidth = static_cast<Integer>(SurfaceDesc.dwWidth);
    FSrfHeight = static_cast<Integer>(SurfaceDesc.dwHeight);
    FLocked = true;
    return address;
}

void TScanpane::Unlock(BYTE* Address)
{
    // Accepting null lets a caller pass back whatever Lock returned, even from an unattached
    // control.
    if (Designing() || Primary == nullptr || Address == nullptr) return;
    Primary->Unlock(Address);
}

// Rects are in client coordinates, and the shift to the screen uses the position recorded by the
// last Lock, not the control's present one. With FDstLeft 100 and FDstWidth 366, a rectangle from
// -5 to 400 is clipped to 0 and 366 and becomes 100 to 466.
void TScanpane::Unlock(BYTE* Address, const RECT* Rects, Integer Count)
{
    if (Designing() || Primary == nullptr || Address == nullptr) return;
    // Clipped to the locked rectangle while still in client coordinates, so that moving
    // them onto the screen cannot overflow; what clips to nothing the surface ignores.
    const auto clip = [](LONG value, LONG most) { return std::min(std::max(value, LONG{0}), most); };
    std::vector<RECT> onScreen;
    // A null Rects or a Count of zero or less leaves the list empty, and the surface is then
    // unlocked with a count of 0.
    if (Rects != nullptr && Count > 0) {
        onScreen.reserve(static_cast<std::size_t>(Count));
        for (Integer i = 0; i < Count; ++i) {
            const RECT& r = Rects[i];
            onScreen.push_back(RECT{FDstLeft + clip(r.left, FDstWidth), FDstTop + clip(r.top, FDstHeight),
                                    FDstLeft + clip(r.right, FDstWidth), FDstTop + clip(r.bottom, FDstHeight)});
        }
    }
    Primary->UnlockRects(Address, onScreen.data(), static_cast<DWORD>(onScreen.size()));
}

const vcl::TClassInfo& TScanpane::StaticClassInfo()
{
    // Built once, on the first call, and shared by all instances. It chains to TPaintBox's info
    // and publishes the values as read-only properties, so they cannot be set by name.
    static const vcl::TClassInfo info = vcl::ClassBuilder<TScanpane>("TScanpane", &TPaintBox::StaticClassInfo())
                                            .Creatable()
                                            .ReadOnly("PixelLen", &TScanpane::PixelLen)
                                            .ReadOnly("PixelWidth", &TScanpane::PixelWidth)
                                            .ReadOnly("PixelMask", &TScanpane::PixelMask)
                                            .ReadOnly("RMask", &TScanpane::RMask)
                                            .ReadOnly("GMask", &TScanpane::GMask)
                                            .ReadOnly("BMask", &TScanpane::BMask)
                                            .ReadOnly("DPitch", &TScanpane::DPitch)
                                            .ReadOnly("DstWidth", &TScanpane::DstWidth)
                                            .ReadOnly("DstHeight", &TScanpane::DstHeight)
                                            .ReadOnly("DstTop", &TScanpane::DstTop)
                                            .ReadOnly("DstLeft", &TScanpane::DstLeft)
                                            .ReadOnly("SrfWidth", &TScanpane::SrfWidth)
                                            .ReadOnly("SrfHeight", &TScanpane::SrfHeight)
                                            .ReadOnly("PaletteIndexed", &TScanpane::PaletteIndexed)
                                            .ReadOnly("ColorCnt", &TScanpane::ColorCnt)
                                            .ReadOnly("Locked", &TScanpane::Locked)
                                            .ReadOnly("Status", &TScanpane::Status)
                                            .Build();
    return info;
}
