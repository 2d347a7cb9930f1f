// The display library as the control uses it: DirectDrawCreate, the primary surface, and
// Lock and Unlock of the rectangle through the public calls, by one transfer way.
#include "way.h"

#include "scanpane/ddraw/ddraw.h"
#include "ddraw/x11_display_driver.h"

namespace bench {
namespace {

using namespace kernel;
using namespace ddraw;

ddraw::X11Transfer DriverTransfer(LibraryTransfer transfer)
{
    switch (transfer) {
    case LibraryTransfer::SharedPixmap: return ddraw::X11Transfer::SharedPixmap;
    case LibraryTransfer::SharedImage: return ddraw::X11Transfer::SharedImage;
    case LibraryTransfer::Plain: break;
    }
    return ddraw::X11Transfer::Plain;
}

class LibraryWay final : public Way {
public:
    LibraryWay(LibraryTransfer transfer, const Area& area)
        : driver_(ddraw::MakeX11Driver(DriverTransfer(transfer))), scope_(*driver_),
          rect_{area.x, area.y, area.x + area.width, area.y + area.height}
    {
    }
    ~LibraryWay() override
    {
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
        object_->SetCooperativeLevel(1, DDSCL_NORMAL);
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (object_->CreateSurface(&desc, &surface_, nullptr) != DD_OK) {
            error = "CreateSurface of the primary surface failed";
            return false;
        }
        desc_.dwSize = sizeof desc_;
        surface_->GetSurfaceDesc(&desc_);
        return true;
    }

    std::uint8_t* Begin() override
    {
        RECT r = rect_;
        if (surface_->Lock(&r, &desc_, 0, nullptr) != DD_OK) return nullptr;
        locked_ = static_cast<std::uint8_t*>(desc_.lpSurface);
        return locked_;
    }
    bool End() override
    {
        const bool done = surface_->Unlock(locked_) == DD_OK;
        locked_ = nullptr;
        return done;
    }
    std::size_t pitch() const override { return static_cast<std::size_t>(desc_.lPitch); }
    std::size_t bytes_per_pixel() const override
    {
        return desc_.ddpfPixelFormat.dwRGBBitCount / 8;
    }

private:
    std::unique_ptr<ddraw::DisplayDriver> driver_;
    ddraw::ActiveDriverScope scope_;
    RECT rect_;
    IDirectDraw* object_ = nullptr;
    IDirectDrawSurface* surface_ = nullptr;
    DDSURFACEDESC desc_{};
    std::uint8_t* locked_ = nullptr;
};

}  // namespace

std::unique_ptr<Way> MakeLibraryWay(LibraryTransfer transfer, const Area& area, std::string& error)
{
    auto way = std::make_unique<LibraryWay>(transfer, area);
    if (!way->Open(error)) return nullptr;
    return way;
}

}  // namespace bench
