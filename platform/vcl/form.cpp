// Forms: outer bounds and the client area inside the frame, the window, the layout.
#include "scanpane/vcl/form.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "scanpane/vcl/application.h"
#include "vcl/layout_reader.h"
#include "scanpane/vcl/resource.h"

namespace vcl {

namespace {

Integer AddClamped(Integer a, Integer b)
{
    std::int64_t sum = std::int64_t{a} + std::int64_t{b};
    sum = std::clamp<std::int64_t>(sum, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max());
    return static_cast<Integer>(sum);
}

// A published TFont member as a property of the font.
template <class V>
vcl::PropertyInfo FontProperty(std::string name, std::string type, vcl::TypeKind kind, V TFont::*member,
                               std::vector<std::string> identifiers = {})
{
    vcl::PropertyInfo p;
    p.Name = std::move(name);
    p.Type = std::move(type);
    p.Kind = kind;
    p.Identifiers = std::move(identifiers);
    p.Get = [member](const TPersistent& o) -> vcl::PropertyValue { return static_cast<const TFont&>(o).*member; };
    p.Set = [member](TPersistent& o, const vcl::PropertyValue& v) { static_cast<TFont&>(o).*member = std::get<V>(v); };
    return p;
}

// Charset and Color are identifiers in a layout but kept as their names.
vcl::PropertyInfo FontIdentifier(std::string name, std::string type, std::string TFont::*member)
{
    vcl::PropertyInfo p;
    p.Name = std::move(name);
    p.Type = std::move(type);
    p.Kind = vcl::TypeKind::Enumeration;
    p.Get = [member](const TPersistent& o) -> vcl::PropertyValue {
        return vcl::Identifier{static_cast<const TFont&>(o).*member};
    };
    p.Set = [member](TPersistent& o, const vcl::PropertyValue& v) {
        static_cast<TFont&>(o).*member = std::get<vcl::Identifier>(v).Name;
    };
    return p;
}

TApplication* ApplicationOf(const TForm& form)
{
    if (auto* app = dynamic_cast<TApplication*>(form.Owner())) return app;
    return Application;
}

std::string UpperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

const vcl::TClassInfo& TFont::StaticClassInfo()
{
    static const vcl::TClassInfo info =
        vcl::ClassBuilder<TFont>("TFont", &TPersistent::StaticClassInfo())
            .Property(FontIdentifier("Charset", "TFontCharset", &TFont::Charset))
            .Property(FontIdentifier("Color", "TColor", &TFont::Color))
            .Property(FontProperty("Height", "Integer", vcl::TypeKind::Integer, &TFont::Height))
            .Property(FontProperty("Name", "String", vcl::TypeKind::String, &TFont::Name))
            .Property(FontProperty("Style", "TFontStyles", vcl::TypeKind::Set, &TFont::Style,
                                   {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}))
            .Build();
    return info;
}

const vcl::TClassInfo& TForm::StaticClassInfo()
{
    static const vcl::TClassInfo info = vcl::ClassBuilder<TForm>("TForm", &TWinControl::StaticClassInfo())
                                            .ReadWrite("Caption", &TForm::Caption, &TForm::SetCaption)
                                            .ObjectProperty<TFont>("Font", &TForm::Font)
                                            .ReadWrite("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch)
                                            .ReadWrite("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight)
                                            .EventProperty("OnCreate", "TNotifyEvent", &TForm::OnCreate)
                                            .Build();
    return info;
}

TForm::TForm(TComponent* owner) : TWinControl(owner)
{
    // The window gets its bounds later, once: these defaults are often replaced by a
    // stored layout, and a window manager would see each intermediate change.
    TWinControl::SetBounds(0, 0, 320, 240);
    if (TApplication* app = ApplicationOf(*this)) window_ = app->WindowSystem().CreateFormWindow(*this);
}

TForm::~TForm()
{
    // Children may still look at the form (their parent) while they go; the window
    // goes after them, and no window event reaches a half-destroyed form.
    MutableState().Include(csDestroying);
    DestroyComponents();
    window_.reset();
}

Integer TForm::ClientWidth() const { return std::max<Integer>(Width() - vcl::kFrameWidth, 0); }
Integer TForm::ClientHeight() const { return std::max<Integer>(Height() - vcl::kFrameHeight, 0); }

void TForm::SetClientSize(Integer width, Integer height)
{
    SetBounds(Left(), Top(), AddClamped(width, vcl::kFrameWidth), AddClamped(height, vcl::kFrameHeight));
}

void TForm::SetBounds(Integer left, Integer top, Integer width, Integer height)
{
    TWinControl::SetBounds(left, top, width, height);
    // Left, Top, Width and Height arrive one by one from a layout: the window gets the
    // result once it has been read.
    if (!ComponentState().Contains(csLoading)) ApplyWindowBounds();
}

void TForm::ApplyWindowBounds()
{
    window_bounds_pending_ = false;
    if (window_) window_->SetBounds(Left(), Top(), ClientWidth(), ClientHeight());
}

bool TForm::WindowViewable() const { return !window_ || window_->Viewable(); }

POINT TForm::ClientOrigin() const
{
    if (window_) return window_->ClientOrigin();
    return POINT{Left(), Top()};
}

void TForm::SetCaption(const std::string& caption)
{
    caption_ = caption;
    if (window_) window_->SetCaption(caption_);
}

HWND TForm::Handle() const { return window_ ? window_->Handle() : 0; }

void TForm::Show()
{
    visible_ = true;
    if (window_bounds_pending_) ApplyWindowBounds();
    if (window_) window_->Show();
}

void TForm::Close()
{
    visible_ = false;
    if (window_) window_->Hide();
    TApplication* app = ApplicationOf(*this);
    if (app != nullptr && app->MainForm() == this) app->Terminate();
}

void TForm::InitializeFromResource()
{
    std::string name = UpperCase(ClassInfo().Name);
    if (std::optional<std::string_view> text = vcl::FindResource(name)) {
        vcl::ReadLayout(*text, *this, name);
        Realign();
    }
    ApplyWindowBounds();
    OnCreate(this);
}

void TForm::WindowResized(Integer client_width, Integer client_height)
{
    // The window has its new size already: update the form without echoing it back.
    TWinControl::SetBounds(Left(), Top(), AddClamped(std::max<Integer>(client_width, 0), vcl::kFrameWidth),
                           AddClamped(std::max<Integer>(client_height, 0), vcl::kFrameHeight));
}

void TForm::WindowCloseRequested() { Close(); }

}  // namespace vcl
