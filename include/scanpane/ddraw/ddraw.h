#pragma once
// The display library: its records, result codes, flags and reference-counted
// interfaces, as a program that draws into the primary surface sees them.
#include "scanpane/export.h"
#include "scanpane/kernel/types.h"

namespace ddraw {

// The library's records and calls are written in the kernel's basic types.
using namespace kernel;

// ---- result codes -------------------------------------------------------------
// HRESULTs are 32-bit; the failure codes have the top bit set, so they are spelled
// as unsigned and converted once here.
constexpr HRESULT MakeResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = MakeResult(0x80004005);
constexpr HRESULT DDERR_OUTOFMEMORY = MakeResult(0x8007000E);
constexpr HRESULT DDERR_INVALIDPARAMS = MakeResult(0x80070057);
constexpr HRESULT DDERR_UNSUPPORTED = MakeResult(0x80004001);
constexpr HRESULT DDERR_INVALIDOBJECT = MakeResult(0x88760082);
constexpr HRESULT DDERR_NODIRECTDRAWHW = MakeResult(0x887600FF);
constexpr HRESULT DDERR_NOPALETTEATTACHED = MakeResult(0x8876014F);
constexpr HRESULT DDERR_SURFACEBUSY = MakeResult(0x887601AE);
constexpr HRESULT DDERR_SURFACELOST = MakeResult(0x887601C2);
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeResult(0x8876021C);
constexpr HRESULT DDERR_NOTLOCKED = MakeResult(0x887602E6);

// ---- flags ----------------------------------------------------------------------
constexpr DWORD DDSCL_NORMAL = 0x00000008;

constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;

constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;

constexpr DWORD DDPF_PALETTEINDEXED4 = 0x00000008;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr DWORD DDPF_RGB = 0x00000040;

constexpr DWORD DDLOCK_WAIT = 0x00000001;

// ---- records ------------------------------------------------------------------
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue = 0;
    DWORD dwColorSpaceHighValue = 0;
};

struct DDPIXELFORMAT {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwFourCC = 0;
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0;
    DWORD dwGBitMask = 0;
    DWORD dwBBitMask = 0;
    DWORD dwRGBAlphaBitMask = 0;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS {
    DWORD dwCaps = 0;
};

// The surface description. Its size depends on the pointer width: 108 bytes where
// pointers are 32-bit; dwSize must hold sizeof(DDSURFACEDESC) of the caller's build.
struct DDSURFACEDESC {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    DWORD dwBackBufferCount = 0;
    DWORD dwRefreshRate = 0;
    DWORD dwAlphaBitDepth = 0;
    DWORD dwReserved = 0;
    void* lpSurface = nullptr;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(sizeof(void*) != 4 || sizeof(DDSURFACEDESC) == 108);

// ---- interfaces ---------------------------------------------------------------
// Reference-counted: each object is created with one reference; Release of the
// last reference destroys it. Objects keep what they were created from alive.
class SCANPANE_API IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Stands for the screen's colormap on a palette-indexed screen.
class SCANPANE_API IDirectDrawPalette : public IUnknown {};

class SCANPANE_API IDirectDrawSurface : public IUnknown {
public:
    // The surface's size, pitch and pixel format (desc->dwSize set by the caller).
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    // A new reference to the surface's palette, which the caller releases.
    virtual HRESULT GetPalette(IDirectDrawPalette** palette) = 0;
    // Locks rect (or the whole surface when null); fills desc with the geometry and
    // lpSurface with the address of the rectangle's top-left pixel, holding what the
    // screen shows there. The memory is the surface's, valid until the Unlock.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    // Ends the lock whose address Lock gave; what was written reaches the screen now.
    virtual HRESULT Unlock(void* address) = 0;
};

class SCANPANE_API IDirectDraw : public IUnknown {
public:
    // DDSCL_NORMAL: windowed, sharing the screen with the other programs.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // The primary surface (the visible screen), as a new object the caller releases.
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface,
                                  IUnknown* outer) = 0;
};

struct GUID;

// Opens the active display driver when driver is null; other identifiers are not
// known and give DDERR_INVALIDPARAMS, as does an outer object (no aggregation).
SCANPANE_API HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** object, IUnknown* outer);

}  // namespace ddraw
