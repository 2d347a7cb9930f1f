#pragma once
// Forms: top-level windows made from a stored layout, with an OnCreate event.
#include "scanpane/export.h"
#include <memory>
#include <string>

#include "scanpane/vcl/control.h"
#include "scanpane/vcl/window_system.h"

namespace vcl {

// The form's font: stored values only; nothing here draws text.
class SCANPANE_API TFont : public TPersistent {
public:
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    std::string Charset = "DEFAULT_CHARSET";
    std::string Color = "clWindowText";
    Integer Height = -11;
    std::string Name = "MS Sans Serif";
    vcl::SetValue Style;
};

class SCANPANE_API TForm : public TWinControl, private vcl::FormWindowClient {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Width and Height are the outer size; the client area is smaller by the frame.
    Integer ClientWidth() const override;
    Integer ClientHeight() const override;
    void SetClientSize(Integer width, Integer height);
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    POINT ClientOrigin() const override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    Integer PixelsPerInch() const { return pixels_per_inch_; }
    void SetPixelsPerInch(Integer value) { pixels_per_inch_ = value; }
    Integer TextHeight() const { return text_height_; }
    void SetTextHeight(Integer value) { text_height_ = value; }

    TNotifyEvent OnCreate;

    // The form's window, from the application's window system; 0 when the form was
    // made without an application and so has no window.
    HWND Handle() const;
    bool Visible() const { return visible_; }
    // True while the user can see the form's window where ClientOrigin says (shown, not
    // minimised, placed by the window system); true for a form without a window.
    bool WindowViewable() const;
    void Show();
    // Hides the form; closing the application's main form also ends its Run.
    void Close();

    // Reads the layout resource named after the class (TFORM1 for TForm1) into this
    // form and its children, then runs OnCreate. Called by TApplication::CreateForm.
    // A class without a resource keeps its defaults and still runs OnCreate.
    void InitializeFromResource();

    // The window system's report of a new client size (a user resize).
    void WindowResized(Integer client_width, Integer client_height) override;
    void WindowCloseRequested() override;

private:
    friend class TFormAccess;
    // The form's bounds to its window: once the layout is read, then at each change.
    void ApplyWindowBounds();

    std::unique_ptr<vcl::FormWindow> window_;
    std::string caption_;
    TFont font_;
    Integer pixels_per_inch_ = 96;
    Integer text_height_ = 13;
    bool visible_ = false;
    bool window_bounds_pending_ = true;  // the window has had no bounds from the form yet
};

}  // namespace vcl
