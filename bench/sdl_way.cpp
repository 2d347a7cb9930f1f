// SDL2 from the system, the library a user would pick for this: a borderless window on
// the rectangle, its window surface written directly and shown with
// SDL_UpdateWindowSurface (or SDL_UpdateWindowSurfaceRects of what changed). With SDL_FRAMEBUFFER_ACCELERATION=0 SDL presents the surface
// itself (XShmPutImage + XSync); left unset, SDL may go through a renderer instead.
#include "way.h"

#include <SDL.h>

namespace bench {
namespace {

class SdlWay final : public Way {
public:
    ~SdlWay() override
    {
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Open(bool accelerated, const Area& area, std::string& error)
    {
        // SDL reads the hint once each time its video subsystem starts.
        if (accelerated) {
            SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        } else {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("SDL_InitSubSystem: ") + SDL_GetError();
            return false;
        }
        started_ = true;
        window_ = SDL_CreateWindow("bench", area.x, area.y, area.width, area.height,
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        if (window_ == nullptr) {
            error = std::string("SDL_CreateWindow: ") + SDL_GetError();
            return false;
        }
        surface_ = SDL_GetWindowSurface(window_);
        if (surface_ == nullptr) {
            error = std::string("SDL_GetWindowSurface: ") + SDL_GetError();
            return false;
        }
        SDL_PumpEvents();
        if (SDL_Renderer* renderer = SDL_GetRenderer(window_)) {
            SDL_RendererInfo info{};
            if (SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr)
                note_ = std::string("renderer ") + info.name;
        } else {
            note_ = "native framebuffer";
        }
        return true;
    }

    std::uint8_t* Begin() override { return static_cast<std::uint8_t*>(surface_->pixels); }
    explicit SdlWay(bool changed) : changed_only_(changed) {}
    void Changed(const std::vector<Area>& parts) override
    {
        rects_.clear();
        for (const Area& p : parts) rects_.push_back(SDL_Rect{p.x, p.y, p.width, p.height});
    }
    bool End() override
    {
        if (!changed_only_) return SDL_UpdateWindowSurface(window_) == 0;
        return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) == 0;
    }
    std::size_t pitch() const override { return static_cast<std::size_t>(surface_->pitch); }
    std::size_t bytes_per_pixel() const override { return surface_->format->BytesPerPixel; }
    std::string note() const override { return note_; }

private:
    bool changed_only_;
    std::vector<SDL_Rect> rects_;
    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    std::string note_;
};

}  // namespace

bool SdlAvailable() { return true; }

std::unique_ptr<Way> MakeSdlWay(bool accelerated, const Area& area, std::string& error, bool changed)
{
    auto way = std::make_unique<SdlWay>(changed);
    if (!way->Open(accelerated, area, error)) return nullptr;
    return way;
}

}  // namespace bench
