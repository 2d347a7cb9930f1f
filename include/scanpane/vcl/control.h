#pragma once
// Controls: a position and size within a parent, alignment, and the mapping of client
// coordinates to the screen.
#include "scanpane/export.h"
#include <vector>

#include "scanpane/vcl/component.h"

namespace vcl {

enum class TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
constexpr TAlign alNone = TAlign::alNone;
constexpr TAlign alTop = TAlign::alTop;
constexpr TAlign alBottom = TAlign::alBottom;
constexpr TAlign alLeft = TAlign::alLeft;
constexpr TAlign alRight = TAlign::alRight;
constexpr TAlign alClient = TAlign::alClient;

class TWinControl;

class SCANPANE_API TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    Integer Left() const { return left_; }
    Integer Top() const { return top_; }
    Integer Width() const { return width_; }
    Integer Height() const { return height_; }
    // Negative sizes become 0. An aligned control with a parent is put back in its
    // place by the parent's alignment.
    virtual void SetBounds(Integer left, Integer top, Integer width, Integer height);
    void SetLeft(Integer v) { SetBounds(v, top_, width_, height_); }
    void SetTop(Integer v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(Integer v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(Integer v) { SetBounds(left_, top_, width_, v); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    TWinControl* Parent() const { return parent_; }
    // Raises Exception when parent is this control or one of its children.
    void SetParent(TWinControl* parent);

    // Client point to screen point, through the parents up to the window on screen.
    // A control without a parent (and without a window) is placed at Left, Top.
    POINT ClientToScreen(const POINT& point) const;
    // Screen position of this control's client origin.
    virtual POINT ClientOrigin() const;

private:
    friend class TWinControl;
    Integer left_ = 0;
    Integer top_ = 0;
    Integer width_ = 0;
    Integer height_ = 0;
    TAlign align_ = alNone;
    TWinControl* parent_ = nullptr;
};

// A control without a window of its own, drawn on its parent.
class SCANPANE_API TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A control that can hold child controls and lays them out by their Align.
class SCANPANE_API TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    virtual Integer ClientWidth() const { return Width(); }
    virtual Integer ClientHeight() const { return Height(); }
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

    // Also realigns the children to the new client area.
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    // Places aligned children within the client area: alTop, alBottom, alLeft and
    // alRight children along its edges in that order, then alClient fills the rest.
    void Realign();

private:
    friend class TControl;
    std::vector<TControl*> controls_;
    bool aligning_ = false;
};

}  // namespace vcl
