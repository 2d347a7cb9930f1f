#pragma once
// The seam beneath the display library's objects. A driver opens a display device;
// the device supplies the screen's format and memory and moves rectangles between the
// screen and that memory. Everything else (record sizes, rectangle checks, busy and
// lost surfaces, reference counts) is decided once, above the drivers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanpane/ddraw/ddraw.h"
#include "ddraw/lock_table.h"

namespace ddraw {

struct PixelFormat {
    DWORD flags = 0;           // DDPF_RGB or DDPF_PALETTEINDEXED8 / 4
    DWORD bits_per_pixel = 0;  // 8, 16, 24 or 32
    DWORD red_mask = 0;
    DWORD green_mask = 0;
    DWORD blue_mask = 0;
    bool operator==(const PixelFormat&) const = default;
};

struct DisplayMode {
    DWORD width = 0;
    DWORD height = 0;
    LONG pitch = 0;  // bytes from one row to the next, at least width * bytes
    PixelFormat format;
    DWORD bytes_per_pixel() const { return format.bits_per_pixel / 8; }
};

// One call made on the display library's objects, as a driver sees it before it runs.
struct Call {
    std::string method;                // "DirectDrawCreate", "SetCooperativeLevel", "Lock", ...
    std::string object;                // "DirectDraw", "Surface", "Palette" ("" for DirectDrawCreate)
    std::vector<std::uintptr_t> args;  // integers and addresses, in the call's order
    bool has_rect = false;
    RECT rect;                // the rectangle passed to Lock, if any
    std::vector<RECT> rects;  // the rectangles passed to UnlockRects, as many as it was told
    DDSURFACEDESC desc{};     // a copy of the description passed in, if any
    std::uintptr_t self = 0;  // the object called (0 for DirectDrawCreate)
};

class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;

    virtual const DisplayMode& Mode() const = 0;
    // Whether the screen has a colormap that a palette object stands for.
    virtual bool HasPalette() const = 0;

    // Makes the screen-sized memory; DDERR_OUTOFMEMORY when it cannot be had.
    virtual HRESULT OpenPrimary() = 0;
    // Null when the device has no memory to give: a lock then hands out no address.
    virtual BYTE* Memory() = 0;
    // Screen contents of rect into memory. rect lies within the screen and is not empty.
    // `written` is set to the part of rect the fetch wrote into the memory: empty where
    // the memory already held the screen, all of rect where the device cannot tell.
    virtual HRESULT Fetch(const RECT& rect, RECT& written) = 0;
    // Memory back onto the screen over every window: the parts of one unlocked rectangle
    // that changed, each within the screen and not empty, none overlapping another; no
    // parts when nothing changed (the device still learns that the lock ended).
    virtual HRESULT Present(const std::vector<RECT>& parts) = 0;
    // A lock of rect that ends without an unlock (its surface was destroyed): nothing of
    // it is presented, but the device learns that the lock ended.
    virtual void Abandoned(const RECT& /*rect*/) {}
    // Memory laid out as Memory() (same offsets, same pitch) that holds what the screen
    // shows of rect as of this lock and that nobody writes until the unlock: the newest
    // presented buffer, where the device keeps several. Finding what an unlock changed
    // then compares against it instead of a copy of its own. Null where there is none.
    virtual const BYTE* Reference(const RECT& /*rect*/) { return nullptr; }
    // Whether Present returns only once the display has done its work (X's sync), so that
    // its time is what presenting costs and can be weighed against comparing. Where the
    // display works after (a compositor repaints what was damaged later), presenting less
    // always saves it work.
    virtual bool PresentWaits() const { return false; }
    // What presenting one more part of a rectangle costs, counted in pixels: an unlock's
    // changes closer than that are sent as one part. A request of its own on X (about what
    // copying a thousand pixels costs the server); on Wayland a damage rectangle, next to
    // nothing beside the compositor's repaint of every pixel damaged.
    virtual std::int64_t PartCost() const { return 1024; }
    // Whether what is presented of rect is being shown now; where it is not (a window
    // hidden from the user), finding what an unlock changed would be wasted work, and
    // the unlock presents all of rect.
    virtual bool Showing(const RECT& /*rect*/) { return true; }
    // True once the screen's size or depth has changed under the device.
    virtual bool Lost() = 0;

    // Seen before each call on the objects runs; a result other than DD_OK is returned
    // to the caller in place of the call's own. Release is seen too (its result ignored).
    virtual HRESULT Intercept(const Call&) { return DD_OK; }
    // Whether Intercept wants the calls at all: a device that does not is spared building
    // a Call on every lock and unlock.
    virtual bool SeesCalls() const { return false; }

    // Told when an object ("DirectDraw", "Surface", "Palette") is made on this device and
    // when it is destroyed, so a driver can account for the objects alive.
    virtual void ObjectCreated(const std::string& /*object*/, const void* /*address*/) {}
    virtual void ObjectDestroyed(const std::string& /*object*/, const void* /*address*/) {}
};

// A driver serves one screen, through as many devices as DirectDraw objects are opened.
class DisplayDriver {
public:
    virtual ~DisplayDriver() = default;
    virtual std::string Name() const = 0;
    // DD_OK with a device, DD_OK with none (no display object), or a failure.
    virtual HRESULT Open(std::unique_ptr<DisplayDevice>& device) = 0;
    // Seen before DirectDrawCreate runs, as DisplayDevice::Intercept is for the calls on
    // the objects (there is no device yet); a result other than DD_OK is returned instead.
    virtual HRESULT Intercept(const Call&) { return DD_OK; }

    // The rectangles locked on the screen, by the surfaces of every DirectDraw object
    // opened on it: each object has memory of its own, so an overlap must be busy.
    const std::shared_ptr<LockTable>& ScreenLocks() const { return screen_locks_; }

private:
    std::shared_ptr<LockTable> screen_locks_ = std::make_shared<LockTable>();
};

// The driver DirectDrawCreate opens: the one a scope installed, else DefaultDriver().
DisplayDriver& ActiveDriver();

// The driver of the display the program's window system opened: the Wayland driver
// while a Wayland connection is open, or where SCANPANE_DISPLAY asks for Wayland, else
// the X11 driver.
DisplayDriver& DefaultDriver();

class ActiveDriverScope {
public:
    explicit ActiveDriverScope(DisplayDriver& driver);
    ~ActiveDriverScope();
    ActiveDriverScope(const ActiveDriverScope&) = delete;
    ActiveDriverScope& operator=(const ActiveDriverScope&) = delete;

private:
    DisplayDriver* previous_;
};

}  // namespace ddraw
