#pragma once
/// \file
/// The display library: its records, result codes, flags and reference-counted
/// interfaces, as a program that draws into the primary surface sees them.
#include "scanpane/export.h"
#include "scanpane/kernel/types.h"

/// The display library: the primary surface and what describes it.
namespace ddraw {

// The library's records and calls are written in the kernel's basic types.
using namespace kernel;

/// \name Result codes
/// HRESULTs are 32-bit; the failure codes have the top bit set, so they are spelled
/// as unsigned and converted once by MakeResult.
///@{

/// The HRESULT whose 32 bits are `code`.
constexpr HRESULT MakeResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT DD_OK = 0;                                   ///< Success.
constexpr HRESULT DDERR_GENERIC = MakeResult(0x80004005);      ///< A failure no other code names.
constexpr HRESULT DDERR_OUTOFMEMORY = MakeResult(0x8007000E);  ///< Memory (or a shared segment) could not be had.
constexpr HRESULT DDERR_INVALIDPARAMS =
    MakeResult(0x80070057);  ///< An argument or a setting is wrong; a rectangle off the screen.
constexpr HRESULT DDERR_UNSUPPORTED = MakeResult(0x80004001);        ///< The display cannot do what was asked.
constexpr HRESULT DDERR_INVALIDOBJECT = MakeResult(0x88760082);      ///< The object is not (or no longer) usable.
constexpr HRESULT DDERR_NODIRECTDRAWHW = MakeResult(0x887600FF);     ///< No display could be opened.
constexpr HRESULT DDERR_NOPALETTEATTACHED = MakeResult(0x8876014F);  ///< The surface has no palette.
constexpr HRESULT DDERR_SURFACEBUSY = MakeResult(0x887601AE);        ///< The rectangle overlaps one that is locked.
constexpr HRESULT DDERR_SURFACELOST = MakeResult(0x887601C2);  ///< The screen changed or went away under the surface.
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeResult(0x8876021C);  ///< The display is still busy with an earlier frame.
constexpr HRESULT DDERR_NOTLOCKED = MakeResult(0x887602E6);        ///< Unlock of an address no lock gave.
///@}

/// \name Flags
///@{
constexpr DWORD DDSCL_NORMAL = 0x00000008;  ///< Cooperative level: windowed, sharing the screen.

constexpr DWORD DDSD_CAPS = 0x00000001;         ///< DDSURFACEDESC::ddsCaps is valid.
constexpr DWORD DDSD_HEIGHT = 0x00000002;       ///< DDSURFACEDESC::dwHeight is valid.
constexpr DWORD DDSD_WIDTH = 0x00000004;        ///< DDSURFACEDESC::dwWidth is valid.
constexpr DWORD DDSD_PITCH = 0x00000008;        ///< DDSURFACEDESC::lPitch is valid.
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;  ///< DDSURFACEDESC::ddpfPixelFormat is valid.
constexpr DWORD DDSD_LPSURFACE = 0x00000800;    ///< DDSURFACEDESC::lpSurface is valid.

constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;  ///< The surface is the visible screen.

constexpr DWORD DDPF_PALETTEINDEXED4 = 0x00000008;  ///< Pixels are 4-bit palette indices.
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;  ///< Pixels are 8-bit palette indices.
constexpr DWORD DDPF_RGB = 0x00000040;              ///< Pixels hold red, green and blue bits.

constexpr DWORD DDLOCK_WAIT = 0x00000001;  ///< Lock: wait while the surface is still drawing.
///@}

/// A range of colour values (unused by the primary surface; kept for the record's layout).
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue = 0;   ///< The range's first value.
    DWORD dwColorSpaceHighValue = 0;  ///< The range's last value.
};

/// A pixel format: its bits and, for RGB, which of them are each channel.
struct DDPIXELFORMAT {
    DWORD dwSize = 0;             ///< sizeof(DDPIXELFORMAT).
    DWORD dwFlags = 0;            ///< DDPF_RGB, or DDPF_PALETTEINDEXED4 or 8.
    DWORD dwFourCC = 0;           ///< 0: no compressed formats.
    DWORD dwRGBBitCount = 0;      ///< Bits a pixel holds (8, 15, 16, 24 or 32; 30 bits in 32).
    DWORD dwRBitMask = 0;         ///< The red bits of a pixel.
    DWORD dwGBitMask = 0;         ///< The green bits of a pixel.
    DWORD dwBBitMask = 0;         ///< The blue bits of a pixel.
    DWORD dwRGBAlphaBitMask = 0;  ///< 0: the screen has no alpha.
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

/// A surface's capabilities.
struct DDSCAPS {
    DWORD dwCaps = 0;  ///< DDSCAPS_ flags.
};

/// The surface description. Its size depends on the pointer width: 108 bytes where
/// pointers are 32-bit; dwSize must hold sizeof(DDSURFACEDESC) of the caller's build.
struct DDSURFACEDESC {
    DWORD dwSize = 0;               ///< sizeof(DDSURFACEDESC), set by the caller.
    DWORD dwFlags = 0;              ///< DDSD_ flags: which fields are valid.
    DWORD dwHeight = 0;             ///< The surface's height in pixels.
    DWORD dwWidth = 0;              ///< The surface's width in pixels.
    LONG lPitch = 0;                ///< Bytes from one row to the next.
    DWORD dwBackBufferCount = 0;    ///< 0: the primary surface has no back buffers.
    DWORD dwRefreshRate = 0;        ///< 0: not known.
    DWORD dwAlphaBitDepth = 0;      ///< 0: no alpha.
    DWORD dwReserved = 0;           ///< 0.
    void* lpSurface = nullptr;      ///< After a Lock: the locked rectangle's top-left pixel.
    DDCOLORKEY ddckCKDestOverlay;   ///< Unused.
    DDCOLORKEY ddckCKDestBlt;       ///< Unused.
    DDCOLORKEY ddckCKSrcOverlay;    ///< Unused.
    DDCOLORKEY ddckCKSrcBlt;        ///< Unused.
    DDPIXELFORMAT ddpfPixelFormat;  ///< The screen's pixel format.
    DDSCAPS ddsCaps;                ///< DDSCAPS_PRIMARYSURFACE for the primary surface.
};
static_assert(sizeof(void*) != 4 || sizeof(DDSURFACEDESC) == 108);

/// A reference-counted object: each is created with one reference; Release of the
/// last reference destroys it. Objects keep what they were created from alive.
class SCANPANE_API IUnknown {
public:
    /// Takes one more reference; returns the count.
    virtual ULONG AddRef() = 0;
    /// Gives one reference back, destroying the object with the last; returns the count.
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

/// Stands for the screen's colormap on a palette-indexed screen.
class SCANPANE_API IDirectDrawPalette : public IUnknown {};

/// A surface: the primary surface is the visible screen, one memory the size of it.
class SCANPANE_API IDirectDrawSurface : public IUnknown {
public:
    /// The surface's size, pitch and pixel format (desc->dwSize set by the caller).
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    /// A new reference to the surface's palette, which the caller releases.
    virtual HRESULT GetPalette(IDirectDrawPalette** palette) = 0;
    /// Locks `rect` (or the whole surface when null); fills `desc` with the geometry and
    /// lpSurface with the address of the rectangle's top-left pixel, holding what the
    /// screen shows there. The memory is the surface's, valid until the Unlock.
    /// DDERR_INVALIDPARAMS for a rectangle not wholly on the screen, DDERR_SURFACEBUSY
    /// for one that overlaps a rectangle still locked.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    /// Ends the lock whose address Lock gave; what was written reaches the screen now.
    virtual HRESULT Unlock(void* address) = 0;
    /// Ends the lock whose address Lock gave, as Unlock does, but presents only the
    /// `count` rectangles `rects` names, in surface coordinates (as Lock's rect): each is
    /// clipped to the locked rectangle, empty ones are ignored, and overlapping ones are
    /// shown once. Nothing else of the locked rectangle is sent, even where it was
    /// written; the memory keeps those writes, and a later Unlock of a lock over them sends
    /// them. A count of 0 presents nothing and ends the lock. DDERR_INVALIDPARAMS, the lock
    /// still held, for null `rects` with a count above 0; DDERR_NOTLOCKED as Unlock.
    virtual HRESULT UnlockRects(void* address, const RECT* rects, DWORD count) = 0;
};

/// The display: it makes the primary surface.
class SCANPANE_API IDirectDraw : public IUnknown {
public:
    /// DDSCL_NORMAL: windowed, sharing the screen with the other programs.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    /// The primary surface (the visible screen), as a new object the caller releases.
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;
};

/// A driver's identifier (only null, the active driver, is known).
struct GUID;

/// Opens the active display driver when `driver` is null; other identifiers are not
/// known and give DDERR_INVALIDPARAMS, as does an outer object (no aggregation).
SCANPANE_API HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** object, IUnknown* outer);

}  // namespace ddraw
