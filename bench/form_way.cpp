// The display library the way a program reaches it: an application on the window system
// it would get, a form, and the primary surface locked over the form's client area. The
// driver chooses its transfer and present ways itself, as it does for the demo.
#include "way.h"

#include <chrono>
#include <thread>
#include <vector>

#include "ddraw/direct_draw_object.h"
#include "scanpane/ddraw/ddraw.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"

namespace bench {
namespace {

using kernel::POINT;
using kernel::RECT;

class FormWay final : public Way {
public:
    FormWay() : app_(nullptr), scope_(&app_) {}
    ~FormWay() override
    {
        if (locked_ != nullptr) surface_->Unlock(locked_);
        if (surface_ != nullptr) surface_->Release();
        if (object_ != nullptr) object_->Release();
    }

    bool Open(int width, int height, bool find_changes, bool told_rects, std::string& error)
    {
        app_.CreateForm(form_);
        form_->SetBounds(247, 119, width, height);
        form_->SetClientSize(width, height);
        form_->SetCaption("bench");
        form_->Show();
        // A window manager or compositor places and maps the window in its own time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!form_->WindowViewable() && std::chrono::steady_clock::now() < deadline) {
            app_.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!form_->WindowViewable()) {
            error = "the form did not become viewable within 10 s";
            return false;
        }
        if (ddraw::DirectDrawCreate(nullptr, &object_, nullptr) != ddraw::DD_OK || object_ == nullptr) {
            error = "DirectDrawCreate failed";
            return false;
        }
        object_->SetCooperativeLevel(form_->Handle(), ddraw::DDSCL_NORMAL);
        ddraw::DDSURFACEDESC request{};
        request.dwSize = sizeof request;
        request.ddsCaps.dwCaps = ddraw::DDSCAPS_PRIMARYSURFACE;
        if (object_->CreateSurface(&request, &surface_, nullptr) != ddraw::DD_OK) {
            error = "CreateSurface of the primary surface failed";
            return false;
        }
        if (!find_changes)
            if (auto* object = dynamic_cast<ddraw::DirectDrawObject*>(object_)) object->Changes().SetEnabled(false);
        width_ = width;
        height_ = height;
        told_rects_ = told_rects;
        return true;
    }

    std::uint8_t* Begin() override
    {
        desc_ = ddraw::DDSURFACEDESC{};
        desc_.dwSize = sizeof desc_;
        // Where the client area is now, as the control locks it: a window manager may
        // move the form after it was first shown (weston places X windows itself).
        const POINT origin = form_->ClientOrigin();
        RECT r{origin.x, origin.y, origin.x + width_, origin.y + height_};
        if (surface_->Lock(&r, &desc_, 0, nullptr) != ddraw::DD_OK) return nullptr;
        locked_rect_ = r;
        locked_ = static_cast<std::uint8_t*>(desc_.lpSurface);
        return locked_;
    }
    // Told the step's changes, in the rectangle's coordinates: kept for End to hand over.
    void Changed(const std::vector<Area>& parts) override
    {
        rects_.clear();
        for (const Area& a : parts)
            rects_.push_back(RECT{locked_rect_.left + a.x, locked_rect_.top + a.y, locked_rect_.left + a.x + a.width,
                                  locked_rect_.top + a.y + a.height});
    }
    bool End() override
    {
        const bool done =
            (told_rects_ ? surface_->UnlockRects(locked_, rects_.data(), static_cast<ddraw::DWORD>(rects_.size()))
                         : surface_->Unlock(locked_)) == ddraw::DD_OK;
        locked_ = nullptr;
        return done;
    }
    std::size_t pitch() const override { return static_cast<std::size_t>(desc_.lPitch); }
    std::size_t bytes_per_pixel() const override { return desc_.ddpfPixelFormat.dwRGBBitCount / 8; }
    void Pump() override { app_.ProcessMessages(); }

private:
    vcl::TApplication app_;
    vcl::ApplicationScope scope_;
    vcl::TForm* form_ = nullptr;  // the application's
    ddraw::IDirectDraw* object_ = nullptr;
    ddraw::IDirectDrawSurface* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    ddraw::DDSURFACEDESC desc_{};
    std::uint8_t* locked_ = nullptr;
    RECT locked_rect_{};
    bool told_rects_ = false;
    std::vector<RECT> rects_;
};

}  // namespace

std::unique_ptr<Way> MakeFormWay(int width, int height, std::string& error, bool find_changes, bool told_rects)
{
    auto way = std::make_unique<FormWay>();
    if (!way->Open(width, height, find_changes, told_rects, error)) return nullptr;
    return way;
}

}  // namespace bench
