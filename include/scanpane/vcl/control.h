#pragma once
/// \file
/// Controls: a position and size within a parent, alignment, and the mapping of client
/// coordinates to the screen.
#include "scanpane/export.h"
#include <vector>

#include "scanpane/vcl/component.h"

namespace vcl {

/// Where a control goes in its parent's client area when the parent realigns.
enum class TAlign : std::uint8_t {
    alNone,    ///< Where its bounds say.
    alTop,     ///< Along the top edge, the full width.
    alBottom,  ///< Along the bottom edge, the full width.
    alLeft,    ///< Along the left edge, the height left.
    alRight,   ///< Along the right edge, the height left.
    alClient,  ///< Whatever the others leave.
};
constexpr TAlign alNone = TAlign::alNone;      ///< TAlign::alNone.
constexpr TAlign alTop = TAlign::alTop;        ///< TAlign::alTop.
constexpr TAlign alBottom = TAlign::alBottom;  ///< TAlign::alBottom.
constexpr TAlign alLeft = TAlign::alLeft;      ///< TAlign::alLeft.
constexpr TAlign alRight = TAlign::alRight;    ///< TAlign::alRight.
constexpr TAlign alClient = TAlign::alClient;  ///< TAlign::alClient.

class TWinControl;

/// A control: a rectangle within its parent's client area.
class SCANPANE_API TControl : public TComponent {
public:
    /// A control owned by `owner`, without a parent, at 0, 0 and of size 0 x 0.
    explicit TControl(TComponent* owner);
    /// Leaves its parent.
    ~TControl() override;

    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    Integer Left() const { return left_; }      ///< Left edge in the parent's client area.
    Integer Top() const { return top_; }        ///< Top edge in the parent's client area.
    Integer Width() const { return width_; }    ///< Width in pixels.
    Integer Height() const { return height_; }  ///< Height in pixels.
    /// Moves and sizes the control. Negative sizes become 0. An aligned control with a
    /// parent is put back in its place by the parent's alignment.
    virtual void SetBounds(Integer left, Integer top, Integer width, Integer height);
    void SetLeft(Integer v) { SetBounds(v, top_, width_, height_); }  ///< SetBounds with a new Left.
    void SetTop(Integer v) { SetBounds(left_, v, width_, height_); }  ///< SetBounds with a new Top.
    void SetWidth(Integer v) { SetBounds(left_, top_, v, height_); }  ///< SetBounds with a new Width.
    void SetHeight(Integer v) { SetBounds(left_, top_, width_, v); }  ///< SetBounds with a new Height.

    /// Where the parent puts the control.
    TAlign Align() const { return align_; }
    /// Sets Align; the parent, if any, realigns.
    void SetAlign(TAlign align);

    /// The control whose client area holds this one, or null.
    TWinControl* Parent() const { return parent_; }
    /// Moves the control into `parent`'s client area (null: out of any). Raises
    /// Exception when `parent` is this control or one of its children.
    void SetParent(TWinControl* parent);

    /// Client point to screen point, through the parents up to the window on screen.
    /// A control without a parent (and without a window) is placed at Left, Top.
    POINT ClientToScreen(const POINT& point) const;
    /// Screen position of this control's client origin.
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

/// A control without a window of its own, drawn on its parent.
class SCANPANE_API TGraphicControl : public TControl {
public:
    /// A graphic control owned by `owner`.
    explicit TGraphicControl(TComponent* owner);
    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

/// A control that can hold child controls and lays them out by their Align.
class SCANPANE_API TWinControl : public TControl {
public:
    /// A control owned by `owner`, without children.
    explicit TWinControl(TComponent* owner);
    /// Destroys what it owns first; children owned by others stay, without a parent.
    ~TWinControl() override;

    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    /// The width of the area children are laid out in.
    virtual Integer ClientWidth() const { return Width(); }
    /// The height of the area children are laid out in.
    virtual Integer ClientHeight() const { return Height(); }
    /// How many controls have this one as their parent.
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    /// The child at `index` (0 to ControlCount - 1), in the order they joined.
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

    /// Moves and sizes the control, and realigns the children to the new client area.
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    /// Places aligned children within the client area: alTop, alBottom, alLeft and
    /// alRight children along its edges in that order, then alClient fills the rest.
    void Realign();

private:
    friend class TControl;
    std::vector<TControl*> controls_;
    bool aligning_ = false;
};

}  // namespace vcl
