#pragma once
/// \file
/// TScanpane: a windowless control that hands out the screen memory beneath it.
///
/// It attaches to the display's primary surface when created, publishes the surface's
/// pixel format, and Lock returns the address of the top-left pixel of the screen
/// rectangle it covers: pixel (x, y) starts at Lock() + y * DPitch + x * PixelLen.
/// What is written there shows on screen at Unlock.
///
/// Ownership: the control owns its display objects (the DirectDraw object, the primary
/// surface and, on a palette-indexed screen, its palette) from construction to
/// destruction; its owner (a form) owns the control. The address from Lock belongs to
/// the surface and is valid only until the matching Unlock.
///
/// The header may be included before or after <X11/Xlib.h> and <X11/Intrinsic.h>:
/// the platform's names live in the namespaces kernel, ddraw and vcl, and the property
/// Status is declared out of reach of Xlib's Status macro.
#include "scanpane/export.h"
#include <array>

#include "scanpane/ddraw/ddraw.h"
#include "scanpane/vcl/paint_box.h"

// The types the control's interface is written in, for its users as for the control.
// Boolean stays in kernel (Xt's Boolean is a char); the control's truth values are bool.
using kernel::BYTE;
using kernel::DWORD;
using kernel::Integer;

/// A channel table: entry i is the 8-bit intensity i placed in one channel's bits.
using TChannelTable = std::array<Integer, 256>;

/// Entry i becomes the 8-bit intensity i scaled to the channel that mask covers and
/// shifted to the channel's position: entry 255 is the full channel, entry 0 is 0.
SCANPANE_API void BuildChannelTable(DWORD mask, TChannelTable& table);

/// The control: the screen memory beneath it, and the screen's pixel format.
class SCANPANE_API TScanpane : public vcl::TPaintBox {
public:
    /// Attaches to the display unless designing or without an application window.
    /// Raises vcl::EExternalException when the display objects cannot be had (its
    /// ResultCode and Cause say why).
    explicit TScanpane(vcl::TComponent* AOwner);
    /// Releases the display objects, unlocking first if a lock is still held.
    ~TScanpane() override;

    /// The class's stored-layout name and published (read-only) properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    /// Locks the screen rectangle the control covers now (its client area in screen
    /// coordinates) and returns the address of its top-left pixel, after filling it with
    /// what the screen shows there. Null when unattached or designing; raises
    /// vcl::EExternalException when the surface refuses the lock (off the screen, busy,
    /// lost; its ResultCode is the display library's code: ddraw::DDERR_INVALIDPARAMS,
    /// ddraw::DDERR_SURFACEBUSY, ddraw::DDERR_SURFACELOST, ...). The address is valid
    /// until the matching Unlock, and only Height rows of Width * PixelLen bytes, DPitch
    /// bytes apart, belong to the rectangle.
    BYTE* Lock();
    /// Gives the rectangle back: what was written through Address reaches the screen
    /// now, over any window that covers the control. Address is what Lock returned.
    void Unlock(BYTE* Address);
    /// Gives the rectangle back as Unlock does, but sends the screen only the Count
    /// rectangles Rects names, in the control's client coordinates (as Lock's address:
    /// (0, 0) is its top-left pixel), for a program that knows what it changed. They are
    /// clipped to the control's locked rectangle, empty ones are ignored, overlapping ones
    /// are sent once; the finder of changed pixels is skipped. What was written outside
    /// them is not sent now (the memory keeps it; a later Unlock may send it). Count 0, or
    /// null Rects, sends nothing and ends the lock all the same. Raises nothing.
    void Unlock(BYTE* Address, const kernel::RECT* Rects, Integer Count);

    /// \name Pixel format
    /// The pixel format of the screen, read when the control attached (0 unattached).
    ///@{
    Integer PixelLen() const { return FPixelLen; }      ///< Bytes per pixel.
    Integer PixelWidth() const { return FPixelWidth; }  ///< Bits per pixel.
    Integer PixelMask() const { return FPixelMask; }    ///< All pixel bits (-1 at 32 bits).
    Integer RMask() const { return FRMask; }            ///< The red bits of a pixel (0 on a palette-indexed screen).
    Integer GMask() const { return FGMask; }            ///< The green bits of a pixel (0 on a palette-indexed screen).
    Integer BMask() const { return FBMask; }            ///< The blue bits of a pixel (0 on a palette-indexed screen).
    ///@}
    /// Bytes from one row of the screen to the next; -1 until attached.
    Integer DPitch() const { return FDPitch; }
    /// \name Locked rectangle
    /// The rectangle of the last successful Lock, in screen pixels; -1 before any.
    ///@{
    Integer DstWidth() const { return FDstWidth; }    ///< Its width.
    Integer DstHeight() const { return FDstHeight; }  ///< Its height.
    Integer DstTop() const { return FDstTop; }        ///< Its top row on the screen.
    Integer DstLeft() const { return FDstLeft; }      ///< Its left column on the screen.
    ///@}
    /// The whole screen's width in pixels; -1 until attached.
    Integer SrfWidth() const { return FSrfWidth; }
    /// The whole screen's height in pixels; -1 until attached.
    Integer SrfHeight() const { return FSrfHeight; }
    /// Whether pixels are indices into the screen's palette (an 8-bit screen).
    kernel::Boolean PaletteIndexed() const;
    /// Colours a pixel can take: 2 to the power PixelWidth, at most the largest Integer.
    Integer ColorCnt() const { return FColorCnt; }
    /// True once a Lock has succeeded; Unlock does not clear it.
    kernel::Boolean Locked() const { return FLocked; }
#pragma push_macro("Status")
#undef Status
    /// The display library's result of creating the primary surface (0, DD_OK, is success).
    Integer Status() const { return FStatus; }
#pragma pop_macro("Status")

    /// \name Channel tables
    /// Entry i is the 8-bit intensity i placed in RMask, GMask, BMask (see BuildChannelTable).
    ///@{
    const TChannelTable& RTable() const { return FRTable; }  ///< The red channel's table.
    const TChannelTable& GTable() const { return FGTable; }  ///< The green channel's table.
    const TChannelTable& BTable() const { return FBTable; }  ///< The blue channel's table.
    ///@}

private:
    bool Designing() const { return ComponentState().Contains(vcl::csDesigning); }
    void Attach();
    void ReadPixelFormat();
    void Detach();

    ddraw::IDirectDraw* DDObject = nullptr;
    ddraw::IDirectDrawSurface* Primary = nullptr;
    ddraw::IDirectDrawPalette* Palette = nullptr;
    ddraw::DDSURFACEDESC SurfaceDesc{};
    Integer FPixelLen = 0;
    Integer FPixelWidth = 0;
    Integer FPixelMask = 0;
    Integer FRMask = 0;
    Integer FGMask = 0;
    Integer FBMask = 0;
    Integer FDPitch = 0;
    Integer FSrfWidth = 0;
    Integer FSrfHeight = 0;
    Integer FDstWidth = 0;
    Integer FDstHeight = 0;
    Integer FDstTop = 0;
    Integer FDstLeft = 0;
    Integer FColorCnt = 0;
    Integer FStatus = 0;
    kernel::Boolean FLocked = false;
    TChannelTable FRTable{};
    TChannelTable FGTable{};
    TChannelTable FBTable{};
};
