/*
 * Shows a message with an OK button in a small fixed-size window and records when the user has
 * dismissed it. The constructor measures the text, derives the layout from it and maps a libdecor
 * frame; the picture follows when a configure event leads through Configure to Draw. Pointer and
 * key input arrive through the connection. Closing the frame, the button and the keys all just set
 * dismissed_, and the window stays until the object is destroyed.
 */
#include "wayland/error_box.h"

#include <cairo.h>
#include <errno.h>  // program_invocation_short_name
#include <pango/pangocairo.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "wayland/decor.h"

#include <algorithm>

namespace vcl {
namespace {

constexpr const char* kFont = "Sans 10";
constexpr int kTextWidth = 360;  // the message wraps at this width

// The message laid out for cairo context cr, wrapped at kTextWidth.
PangoLayout* MessageLayout(cairo_t* cr, const std::string& text)
{
    // The caller owns the returned layout and must release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(kFont);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, kTextWidth * PANGO_SCALE);
    // A word too long for the line, such as a file path, is broken between characters instead of
    // running past the width.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

}  // namespace

// The frame keeps the box's address as its user data, so the box must stay at one address while
// the frame lives.
libdecor_frame_interface WaylandErrorBox::kFrameInterface = FrameInterface(
    [](libdecor_frame*, libdecor_configuration* configuration, void* data) {
        static_cast<WaylandErrorBox*>(data)->Configure(configuration);
    },
    [](libdecor_frame*, void* data) { static_cast<WaylandErrorBox*>(data)->dismissed_ = true; },
    [](libdecor_frame*, void* data) { wl_surface_commit(static_cast<WaylandErrorBox*>(data)->surface_); });

WaylandErrorBox::WaylandErrorBox(std::shared_ptr<wayland::Connection> connection, libdecor* decor,
                                 libdecor_frame* parent, const std::string& title, const std::string& message)
    : connection_(std::move(connection)), message_(message)
{
    // Without a connection or libdecor there is no window at all, which is why the destructor
    // tests the surface and the frame before releasing them.
    if (connection_->broken() || decor == nullptr) return;
    // The size follows from the text: measured once on a scratch surface.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // One pixel is enough, because measuring a layout does not depend on the size of the surface.
    cairo_t* cr = cairo_create(scratch);
    PangoLayout* layout = MessageLayout(cr, message_);
    int text_width = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height_);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    // Short messages still leave room for the button.
    width_ = std::max(text_width, kButtonWidth) + 2 * kMargin;
    // From top to bottom: margin, text, margin, button, margin. A text 40 high with margins of 10
    // and a button of 30 gives 100, and puts button_y_ at 60.
    height_ = kMargin + text_height_ + kMargin + kButtonHeight + kMargin;
    button_x_ = (width_ - kButtonWidth) / 2;
    button_y_ = height_ - kMargin - kButtonHeight;

    surface_ = wl_compositor_create_surface(connection_->compositor());
    frame_ = libdecor_decorate(decor, surface_, &kFrameInterface, this);
    if (frame_ == nullptr) return;
    libdecor_frame_set_title(frame_, title.c_str());
    libdecor_frame_set_app_id(frame_, program_invocation_short_name);
    if (parent != nullptr) libdecor_frame_set_parent(frame_, parent);
    // A dialog of one size: compositors float it over its parent.
    libdecor_frame_set_min_content_size(frame_, width_, height_);
    // Equal minimum and maximum sizes pin the content to the one size the layout was computed for.
    libdecor_frame_set_max_content_size(frame_, width_, height_);
    libdecor_frame_unset_capabilities(frame_, LIBDECOR_ACTION_RESIZE);
    libdecor_frame_map(frame_);
    connection_->SetInput(surface_, this);
    connection_->Flush();
}

WaylandErrorBox::~WaylandErrorBox()
{
    // Input is detached first, so the connection keeps no pointer to a box that is going away.
    if (surface_ != nullptr) connection_->SetInput(surface_, nullptr);
    // After libdecor's error its frames are left to the process's end.
    if (frame_ != nullptr && DecorError().empty()) libdecor_frame_unref(frame_);
    // The frame goes before the surface it decorates, since its shell role objects must not
    // outlive that surface.
    if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
    pool_.reset();
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    connection_->Flush();
}

void WaylandErrorBox::Configure(libdecor_configuration* configuration)
{
    if (!DecorError().empty()) return;
    // The size is the box's own, whatever the configuration suggests. Committing the state answers
    // the configure event, which must happen before Draw attaches a buffer.
    libdecor_state* state = libdecor_state_new(width_, height_);
    libdecor_frame_commit(frame_, state, configuration);
    libdecor_state_free(state);
    Draw();
}

void WaylandErrorBox::Draw()
{
    // The box never changes: drawn once for each scale, and shown again as it is.
    const int scale = connection_->output_scale();
    if (buffer_ == nullptr || scale != scale_) {
        if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
        // Cleared at once, so that if the pool cannot be made the destructor does not destroy the
        // old buffer again, and the next Draw retries.
        buffer_ = nullptr;
        scale_ = scale;
        const int width = width_ * scale_;
        const int height = height_ * scale_;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
        // A 400 by 150 box at scale 2 needs 800 by 300 pixels, with a stride of 3200 bytes and
        // 960000 bytes in all.
        pool_ = wayland::ShmPool::Create(connection_->shm(), static_cast<std::size_t>(stride) * height);
        if (!pool_) return;
        cairo_surface_t* target =
            cairo_image_surface_create_for_data(pool_->data(), CAIRO_FORMAT_RGB24, width, height, stride);
        cairo_t* cr = cairo_create(target);
        // From here on coordinates are in the unscaled units of the layout, while text and lines
        // are drawn at the buffer's full resolution.
        cairo_scale(cr, scale_, scale_);
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, kMargin, kMargin);
        PangoLayout* layout = MessageLayout(cr, message_);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        // The OK button: a framed face with its label in the middle.
        cairo_rectangle(cr, button_x_ + 0.5, button_y_ + 0.5, kButtonWidth - 1, kButtonHeight - 1);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        // The path is kept for the outline. Its half-unit offset lets a line one unit wide cover
        // whole pixels at scale 1.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        PangoLayout* label = MessageLayout(cr, "OK");
        int label_width = 0;
        int label_height = 0;
        pango_layout_get_pixel_size(label, &label_width, &label_height);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, button_x_ + (kButtonWidth - label_width) / 2.0,
                      button_y_ + (kButtonHeight - label_height) / 2.0);
        pango_cairo_show_layout(cr, label);
        g_object_unref(label);
        cairo_destroy(cr);
        // Finishes cairo's pending drawing into the shared memory before the compositor is given
        // the buffer.
        cairo_surface_flush(target);
        cairo_surface_destroy(target);
        // Cairo's RGB24 is XRGB8888 in this machine's byte order, as wl_shm's is.
        buffer_ = pool_->MakeBuffer(0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        if (buffer_ == nullptr) return;
    }
    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, buffer_, 0, 0);
    // Damage is counted in surface units, not buffer pixels, hence the unscaled size.
    wl_surface_damage(surface_, 0, 0, width_, height_);
    wl_surface_commit(surface_);
    connection_->Flush();
}

bool WaylandErrorBox::InButton(double x, double y) const
{
    // The right and bottom edges are outside: with button_x_ 100 and a width of 80, 179.5 hits and
    // 180 misses.
    return x >= button_x_ && x < button_x_ + kButtonWidth && y >= button_y_ && y < button_y_ + kButtonHeight;
}

// A click counts when both press and release fall on the button. Pressing on it and releasing
// elsewhere disarms it without dismissing the box.
void WaylandErrorBox::Button(double x, double y, bool pressed)
{
    if (pressed) {
        armed_ = InButton(x, y);
    } else {
        if (armed_ && InButton(x, y)) dismissed_ = true;
        armed_ = false;
    }
}

void WaylandErrorBox::Key(xkb_keysym_t symbol)
{
    if (symbol == XKB_KEY_Return || symbol == XKB_KEY_KP_Enter || symbol == XKB_KEY_Escape) dismissed_ = true;
}

}  // namespace vcl
