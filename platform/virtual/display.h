#pragma once
// An in-memory display for tests, installed with ActiveDriverScope. Its screen (what is
// shown) is separate from the surface memory, as a real screen is: Lock copies the
// rectangle from the screen into the memory, Unlock copies it back. It records every
// call made on the display library's objects, answers calls as a test scripts them,
// counts the objects alive and can change its mode under them (making them lost).
//
//     ddraw::VirtualDisplay display(640, 480, ddraw::kRgb16);
//     ddraw::ActiveDriverScope scope(display);
//     display.Script("Lock", DDERR_SURFACEBUSY);   // the next Lock fails so
//     ... code under test ...
//     EXPECT_EQ(display.Pixel(10, 20), 0xF800u);
//     EXPECT_EQ(display.LiveObjects(), 0);
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ddraw/display_driver.h"

namespace ddraw {

// The formats a display commonly has.
inline constexpr PixelFormat kIndexed8{DDPF_PALETTEINDEXED8, 8, 0, 0, 0};
inline constexpr PixelFormat kRgb15{DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F};
inline constexpr PixelFormat kRgb16{DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F};
inline constexpr PixelFormat kRgb24{DDPF_RGB, 24, 0xFF0000, 0x00FF00, 0x0000FF};  // packed, 3 bytes
inline constexpr PixelFormat kRgb32{DDPF_RGB, 32, 0xFF0000, 0x00FF00, 0x0000FF};

class VirtualDisplay final : public DisplayDriver {
public:
    enum class Times { Once, Always };

    // A black screen of the given size and format: 8, 16, 24 or 32 bits a pixel, any
    // masks. pitch 0 means width * bytes a pixel rounded up to a multiple of 4; a pitch
    // given must hold a row. A palette is attached when the format is palette-indexed.
    // Throws std::invalid_argument for a mode no screen could have.
    explicit VirtualDisplay(DWORD width = 640, DWORD height = 480, PixelFormat format = kRgb32, LONG pitch = 0);
    ~VirtualDisplay() override;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    std::string Name() const override { return "virtual"; }
    HRESULT Open(std::unique_ptr<DisplayDevice>& device) override;
    HRESULT Intercept(const Call& call) override;

    // ---- the screen ----
    const DisplayMode& Mode() const;
    LONG Pitch() const;
    std::span<BYTE> Screen();
    std::span<const BYTE> Screen() const;
    // A pixel's value, its bytes read little-endian (1 to 4 of them); SetPixel stores the
    // value's low bytes. Throw std::out_of_range off the screen.
    DWORD Pixel(DWORD x, DWORD y) const;
    void SetPixel(DWORD x, DWORD y, DWORD value);
    void Fill(DWORD value);
    // Whether a palette is attached to the primary surface (GetPalette succeeds).
    void SetPalette(bool attached);
    // Whether devices offer the screen as the newest presented memory (Reference), as a
    // device keeping several buffers does: unlocks then compare against it.
    void OfferReference(bool offered);
    // The screen takes a new size or depth and turns black; every device opened before
    // is lost for good. Devices opened afterwards see the new mode.
    void ChangeMode(DWORD width, DWORD height, PixelFormat format, LONG pitch = 0);

    // ---- scripted answers ----
    // The next call of method (a Call's method: "DirectDrawCreate", "SetCooperativeLevel",
    // "CreateSurface", "GetSurfaceDesc", "GetPalette", "Lock", "Unlock", ...), or a
    // device step ("OpenPrimary", "Fetch", "Present"), gives result instead of running;
    // Always: that call and every later one. Scripts queue up per method, in order, and
    // DD_OK lets a call run, so Script("Lock", DD_OK) then Script("Lock", DDERR_SURFACEBUSY)
    // fails the second lock. Unscripted calls run as normal.
    void Script(const std::string& method, HRESULT result, Times times = Times::Once);
    // The next DirectDrawCreate (or every one) succeeds without an object.
    void ScriptNullObject(Times times = Times::Once);
    // The next Lock (or every one) finds the device without memory, as a faulty
    // driver's would: it succeeds and holds its rectangle, handing out no address.
    void ScriptLockWithoutMemory(Times times = Times::Once);
    void ClearScript();

    // ---- what happened ----
    // Every call on the objects in order, DirectDrawCreate, AddRef and Release included.
    const std::vector<Call>& Calls() const;
    // The same as "DirectDrawCreate", "DirectDraw.SetCooperativeLevel", "Surface.Lock",
    // "Palette.Release", ...
    std::vector<std::string> CallNames() const;
    std::vector<Call> CallsTo(const std::string& method) const;
    void ClearCalls();
    // The rectangles moved from the screen into memory, and back, in order (attempts
    // included, whether or not they succeeded). An unlock presents the parts of its
    // rectangle that changed since the lock: none when nothing did.
    const std::vector<RECT>& Fetches() const;
    const std::vector<RECT>& Presents() const;
    // The presents asked of the device, one an unlock that reached it, parts or none.
    int PresentCalls() const;
    // Objects alive now: all of them, or those of one kind ("DirectDraw", "Surface",
    // "Palette"); and devices open now.
    int LiveObjects() const;
    int LiveObjects(const std::string& object) const;
    int OpenDevices() const;

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the devices, which may outlive this
};

}  // namespace ddraw
