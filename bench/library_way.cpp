// The display library as the control uses it: DirectDrawCreate, the primary surface, and
// Lock and Unlock of the rectangle through the public calls, by one transfer way, onto the
// root or into a window of the program's.
#include "way.h"

#include "scanpane/ddraw/ddraw.h"
#include "ddraw/direct_draw_object.h"
#include "x11/display_driver.h"
#include "x11/connection.h"

namespace bench {
namespace {

using namespace kernel;
using namespace ddraw;

ddraw::X11Transfer DriverTransfer(LibraryTransfer transfer)
{
    switch (transfer) {
    case LibraryTransfer::SharedPixmap:
        return ddraw::X11Transfer::SharedPixmap;
    case LibraryTransfer::SharedImage:
        return ddraw::X11Transfer::SharedImage;
    case LibraryTransfer::Plain:
        break;
    }
    // Plain leaves the switch by its break and ends here, as would a value outside the
    // enumeration.
    return ddraw::X11Transfer::Plain;
}

// A mapped window of the program's over the rectangle, listed in the connection's
// registry as the window system lists the forms' windows.
class ProgramWindowOver {
public:
    explicit ProgramWindowOver(const Area& a) : connection_(x11::Connection::Shared())
    {
        // Without a connection window_ stays 0, and the destructor then has nothing to undo.
        if (!connection_) return;
        Display* display = connection_->display();
        const auto width = static_cast<unsigned>(a.width);
        const auto height = static_cast<unsigned>(a.height);
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving or framing the window, so it lies exactly over the
        // rectangle.
        attributes.override_redirect = True;
        window_ = XCreateWindow(display, connection_->root(), a.x, a.y, width, height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(display, window_);
        // The server has handled the creation and mapping before the registry lists the window.
        XSync(display, False);
        connection_->windows().Update(x11::ProgramWindow{window_, a.x, a.y, width, height, true});
    }
    ~ProgramWindowOver()
    {
        if (window_ == 0) return;
        // Taken off the registry first, so that it does not list a window already destroyed.
        connection_->windows().Remove(window_);
        XDestroyWindow(connection_->display(), window_);
        XSync(connection_->display(), False);
    }
    ProgramWindowOver(const ProgramWindowOver&) = delete;
    ProgramWindowOver& operator=(const ProgramWindowOver&) = delete;

private:
    std::shared_ptr<x11::Connection> connection_;
    Window window_ = 0;
};

// One step is Begin, writing to the returned memory, optionally Changed, then End. Open must have
// succeeded first, since the steps use surface_ unchecked.
class LibraryWay final : public Way {
public:
    LibraryWay(LibraryTransfer transfer, bool in_window, const Area& area, bool told_rects)
        : driver_(ddraw::MakeX11Driver(DriverTransfer(transfer),
                                       in_window ? ddraw::X11Present::Window : ddraw::X11Present::Root)),
          scope_(*driver_),
          rect_{area.x, area.y, area.x + area.width, area.y + area.height},
          told_rects_(told_rects)
    {
        // The window exists and is registered before Open creates the DirectDraw object.
        if (in_window) window_ = std::make_unique<ProgramWindowOver>(area);
    }
    ~LibraryWay() override
    {
        // Only a step that began and did not end leaves locked_ set. The surface is released
        // before the object that created it; the window, the scope and the driver go afterwards,
        // as members.
        if (locked_ != nullptr) surface_->Unlock(locked_);
        if (surface_ != nullptr) surface_->Release();
        if (object_ != nullptr) object_->Release();
    }

    bool Open(std::string& error)
    {
        if (DirectDrawCreate(nullptr, &object_, nullptr) != DD_OK || object_ == nullptr) {
            error = "DirectDrawCreate failed (no display?)";
            return false;
        }
        // There is no form here, so a constant takes the place of the window handle.
        object_->SetCooperativeLevel(1, DDSCL_NORMAL);
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (object_->CreateSurface(&desc, &surface_, nullptr) != DD_OK) {
            error = "CreateSurface of the primary surface failed";
            return false;
        }
        // The size is set once; the same desc_ then goes to each Lock, and pitch() and
        // bytes_per_pixel() read from it.
        desc_.dwSize = sizeof desc_;
        surface_->GetSurfaceDesc(&desc_);
        return true;
    }

    // Works only after Open: while object_ is null the cast yields null and the call does nothing.
    void StopFindingChanges()
    {
        if (auto* object = dynamic_cast<ddraw::DirectDrawObject*>(object_)) object->Changes().SetEnabled(false);
    }

    std::uint8_t* Begin() override
    {
        // Lock gets a copy, so rect_ stays the base for every later step whatever happens to the
        // argument.
        RECT r = rect_;
        if (surface_->Lock(&r, &desc_, 0, nullptr) != DD_OK) return nullptr;
        locked_ = static_cast<std::uint8_t*>(desc_.lpSurface);
        return locked_;
    }
    // Parts come relative to the rectangle, and right and bottom are exclusive: with the rectangle
    // at (100, 119), a part at (5, 7) of 1 x 1 becomes 105, 126, 106, 127. Each call replaces the
    // previous list.
    void Changed(const std::vector<Area>& parts) override
    {
        if (!told_rects_) return;
        // In surface coordinates, as the unlock takes them.
        told_.clear();
        for (const Area& a : parts)
            told_.push_back(
                RECT{rect_.left + a.x, rect_.top + a.y, rect_.left + a.x + a.width, rect_.top + a.y + a.height});
    }
    bool End() override
    {
        const bool done = told_rects_
                              ? surface_->UnlockRects(locked_, told_.data(), static_cast<DWORD>(told_.size())) == DD_OK
                              : surface_->Unlock(locked_) == DD_OK;
        // Cleared even if the unlock failed, so the destructor does not unlock a second time.
        locked_ = nullptr;
        // A later step that skips Changed hands over no rectangles rather than this step's.
        told_.clear();
        return done;
    }
    std::size_t pitch() const override { return static_cast<std::size_t>(desc_.lPitch); }
    // Bits to bytes, valid for whole-byte formats: 32 gives 4, 16 gives 2.
    std::size_t bytes_per_pixel() const override { return desc_.ddpfPixelFormat.dwRGBBitCount / 8; }

private:
    std::unique_ptr<ddraw::DisplayDriver> driver_;
    // Declared after driver_, which it refers to, so it is built later and destroyed earlier.
    ddraw::ActiveDriverScope scope_;
    RECT rect_;
    IDirectDraw* object_ = nullptr;
    IDirectDrawSurface* surface_ = nullptr;
    DDSURFACEDESC desc_{};
    std::uint8_t* locked_ = nullptr;
    std::unique_ptr<ProgramWindowOver> window_;
    bool told_rects_ = false;
    std::vector<RECT> told_;  // the parts the step said it changed
};

}  // namespace

std::unique_ptr<Way> MakeLibraryWay(LibraryTransfer transfer, bool in_window, const Area& area, std::string& error,
                                    bool find_changes, bool told_rects)
{
    auto way = std::make_unique<LibraryWay>(transfer, in_window, area, told_rects);
    // On failure the destructor releases whatever Open had already created, and error holds the
    // reason.
    if (!way->Open(error)) return nullptr;
    if (!find_changes) way->StopFindingChanges();
    return way;
}

}  // namespace bench
