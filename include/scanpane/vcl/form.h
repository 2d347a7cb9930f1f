#pragma once
/// \file
/// Forms: top-level windows made from a stored layout, with an OnCreate event.
#include "scanpane/export.h"
#include <memory>
#include <string>

#include "scanpane/vcl/control.h"
#include "scanpane/vcl/window_system.h"

namespace vcl {

/// The form's font: stored values only; nothing here draws text.
class SCANPANE_API TFont : public TPersistent {
public:
    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    std::string Charset = "DEFAULT_CHARSET";  ///< The character set's name.
    std::string Color = "clWindowText";       ///< The colour's name.
    Integer Height = -11;                     ///< The height; negative: in pixels, without leading.
    std::string Name = "MS Sans Serif";       ///< The face's name.
    vcl::SetValue Style;                      ///< fsBold, fsItalic and the like.
};

/// A form: a top-level window on the application's window system, whose client area
/// holds its controls.
class SCANPANE_API TForm : public TWinControl, private vcl::FormWindowClient {
public:
    /// A form owned by `owner`, with a hidden window when there is an Application.
    explicit TForm(TComponent* owner);
    /// Destroys its components, then its window.
    ~TForm() override;

    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    /// The client area's width: Width less kFrameWidth (Width and Height are the
    /// window's outer size).
    Integer ClientWidth() const override;
    /// The client area's height: Height less kFrameHeight.
    Integer ClientHeight() const override;
    /// Sizes the form so that its client area is `width` x `height`.
    void SetClientSize(Integer width, Integer height);
    /// Moves and sizes the form and its window (outer size).
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    /// Screen position of the client area's top-left pixel, as the window system says.
    POINT ClientOrigin() const override;

    /// The window's title.
    const std::string& Caption() const { return caption_; }
    /// Sets the window's title.
    void SetCaption(const std::string& caption);
    TFont& Font() { return font_; }              ///< The form's font.
    const TFont& Font() const { return font_; }  ///< The form's font.
    /// The screen resolution the layout was made for.
    Integer PixelsPerInch() const { return pixels_per_inch_; }
    /// Sets PixelsPerInch (stored only).
    void SetPixelsPerInch(Integer value) { pixels_per_inch_ = value; }
    /// The font's text height the layout was made with.
    Integer TextHeight() const { return text_height_; }
    /// Sets TextHeight (stored only).
    void SetTextHeight(Integer value) { text_height_ = value; }

    /// Run once the form's layout has been read.
    TNotifyEvent OnCreate;

    /// The form's window, from the application's window system; 0 when the form was
    /// made without an application and so has no window.
    HWND Handle() const;
    /// Whether Show was called since the last Close.
    bool Visible() const { return visible_; }
    /// True while the user can see the form's window where ClientOrigin says (shown, not
    /// minimised, placed by the window system); true for a form without a window.
    bool WindowViewable() const;
    /// Puts the form's window on the screen.
    void Show();
    /// Hides the form; closing the application's main form also ends its Run.
    void Close();

    /// Reads the layout resource named after the class (TFORM1 for TForm1) into this
    /// form and its children, then runs OnCreate. Called by TApplication::CreateForm.
    /// A class without a resource keeps its defaults and still runs OnCreate.
    void InitializeFromResource();

    /// The window system's report of a new client size (a user resize).
    void WindowResized(Integer client_width, Integer client_height) override;
    /// The window system's report that the user asked to close the window: Close.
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
