#pragma once
// The Wayland error box: a small toplevel of its own over its form, the message and an
// OK button drawn with pango and cairo into a buffer of its own. It handles its own
// events; whoever shows it runs the modal loop.
#include <libdecor.h>
#include <wayland-client.h>

#include <memory>
#include <string>

#include "wayland/connection.h"
#include "wayland/shm_pool.h"

namespace vcl {

class WaylandErrorBox final : private wayland::SurfaceInput {
public:
    // Made and mapped at once; parent is the form's frame it belongs to (null for none).
    WaylandErrorBox(std::shared_ptr<wayland::Connection> connection, libdecor* decor, libdecor_frame* parent,
                    const std::string& title, const std::string& message);
    ~WaylandErrorBox() override;
    WaylandErrorBox(const WaylandErrorBox&) = delete;
    WaylandErrorBox& operator=(const WaylandErrorBox&) = delete;

    // False when the box could not be made: there is nothing to wait for.
    explicit operator bool() const { return frame_ != nullptr; }
    // Enter, Escape, a click on OK or the compositor's close request ends the box.
    bool dismissed() const { return dismissed_; }
    // Where OK lies, in the box's surface coordinates.
    int button_x() const { return button_x_; }
    int button_y() const { return button_y_; }
    int button_width() const { return kButtonWidth; }
    int button_height() const { return kButtonHeight; }

private:
    static constexpr int kMargin = 16;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 28;

    void Configure(libdecor_configuration* configuration);
    void Draw();
    bool InButton(double x, double y) const;
    void Button(double x, double y, bool pressed) override;
    void Key(xkb_keysym_t symbol) override;

    static libdecor_frame_interface kFrameInterface;

    std::shared_ptr<wayland::Connection> connection_;
    std::string message_;
    wl_surface* surface_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    std::unique_ptr<wayland::ShmPool> pool_;
    wl_buffer* buffer_ = nullptr;
    int width_ = 0;  // in surface (logical) pixels
    int height_ = 0;
    int scale_ = 1;
    int text_height_ = 0;
    int button_x_ = 0;
    int button_y_ = 0;
    bool armed_ = false;
    bool dismissed_ = false;
};

}  // namespace vcl
