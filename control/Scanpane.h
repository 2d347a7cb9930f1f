#pragma once
// TScanpane: a windowless control that hands out the screen memory beneath it.
//
// It attaches to the display's primary surface when created, publishes the surface's
// pixel format, and Lock returns the address of the top-left pixel of the screen
// rectangle it covers: pixel (x, y) starts at Lock() + y * DPitch + x * PixelLen.
// What is written there shows on screen at Unlock.
#include <array>

#include "ddraw/ddraw.h"
#include "vcl/paint_box.h"

using TChannelTable = std::array<Integer, 256>;

// Entry i becomes the 8-bit intensity i scaled to the channel that mask covers and
// shifted to the channel's position: entry 255 is the full channel, entry 0 is 0.
void BuildChannelTable(DWORD mask, TChannelTable& table);

class TScanpane : public TPaintBox {
public:
    // Attaches to the display unless designing or without an application window.
    // Raises EExternalException when the display objects cannot be had.
    explicit TScanpane(TComponent* AOwner);
    ~TScanpane() override;

    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Null when unattached or designing; raises EExternalException when the surface
    // refuses the lock. The address stays valid until the matching Unlock.
    BYTE* Lock();
    void Unlock(BYTE* Address);

    Integer PixelLen() const { return FPixelLen; }
    Integer PixelWidth() const { return FPixelWidth; }
    Integer PixelMask() const { return FPixelMask; }
    Integer RMask() const { return FRMask; }
    Integer GMask() const { return FGMask; }
    Integer BMask() const { return FBMask; }
    Integer DPitch() const { return FDPitch; }
    Integer DstWidth() const { return FDstWidth; }
    Integer DstHeight() const { return FDstHeight; }
    Integer DstTop() const { return FDstTop; }
    Integer DstLeft() const { return FDstLeft; }
    Integer SrfWidth() const { return FSrfWidth; }
    Integer SrfHeight() const { return FSrfHeight; }
    Boolean PaletteIndexed() const;
    Integer ColorCnt() const { return FColorCnt; }
    Boolean Locked() const { return FLocked; }
    Integer Status() const { return FStatus; }

    const TChannelTable& RTable() const { return FRTable; }
    const TChannelTable& GTable() const { return FGTable; }
    const TChannelTable& BTable() const { return FBTable; }

private:
    bool Designing() const { return ComponentState().Contains(csDesigning); }
    void Attach();
    void ReadPixelFormat();
    void Detach();

    IDirectDraw* DDObject = nullptr;
    IDirectDrawSurface* Primary = nullptr;
    IDirectDrawPalette* Palette = nullptr;
    DDSURFACEDESC SurfaceDesc{};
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
    Boolean FLocked = false;
    TChannelTable FRTable{};
    TChannelTable FGTable{};
    TChannelTable FBTable{};
};
