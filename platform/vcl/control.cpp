// Controls: bounds, alignment within the parent, and client-to-screen mapping.
#include "scanpane/vcl/control.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "scanpane/vcl/exception.h"

namespace vcl {

namespace {

// Coordinates are 32-bit; sums that would overflow stop at the limits instead.
LONG Add(LONG a, LONG b)
{
    // Added in 64 bits, where two 32-bit values cannot overflow: 2147483647 + 1 is clamped back to
    // 2147483647.
    std::int64_t sum = std::int64_t{a} + std::int64_t{b};
    sum = std::clamp<std::int64_t>(sum, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
    return static_cast<LONG>(sum);
}

}  // namespace

const vcl::TClassInfo& TControl::StaticClassInfo()
{
    static const vcl::TClassInfo info =
        vcl::ClassBuilder<TControl>("TControl", &TComponent::StaticClassInfo())
            .ReadWrite("Left", &TControl::Left, &TControl::SetLeft)
            .ReadWrite("Top", &TControl::Top, &TControl::SetTop)
            .ReadWrite("Width", &TControl::Width, &TControl::SetWidth)
            .ReadWrite("Height", &TControl::Height, &TControl::SetHeight)
            .Enumeration("Align", "TAlign", &TControl::Align, &TControl::SetAlign,
                         {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"})
            .Build();
    return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// Leaves the parent's list, so that no later Realign reaches a destroyed control.
TControl::~TControl() { SetParent(nullptr); }

void TControl::SetBounds(Integer left, Integer top, Integer width, Integer height)
{
    left_ = left;
    top_ = top;
    width_ = std::max<Integer>(width, 0);
    height_ = std::max<Integer>(height, 0);
    // An aligned control does not keep bounds of its own choosing: the parent lays it out again.
    // While the parent is doing just that, aligning_ is set and the new bounds stand.
    if (align_ != alNone && parent_ != nullptr && !parent_->aligning_) parent_->Realign();
}

void TControl::SetAlign(TAlign align)
{
    if (align == align_) return;
    align_ = align;
    // Needed for a change to alNone as well, since the siblings then take over the space this
    // control held.
    if (parent_ != nullptr) parent_->Realign();
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == parent_) return;
    // Walks up from the new parent. Meeting this control on the way would close a loop, and
    // ClientOrigin would then climb it without end.
    for (const TControl* c = parent; c != nullptr; c = c->parent_)
        if (c == this) throw Exception("Control " + Name() + " cannot be its own parent");
    if (parent_ != nullptr) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        TWinControl* old = parent_;
        parent_ = nullptr;
        // The remaining siblings share out the freed space, unless the old parent is itself being
        // destroyed and has no layout left to keep.
        if (align_ != alNone && !old->ComponentState().Contains(csDestroying)) old->Realign();
    }
    if (parent != nullptr) {
        // Added at the end, so it is placed after earlier siblings of the same alignment.
        parent->controls_.push_back(this);
        parent_ = parent;
        if (align_ != alNone) parent_->Realign();
    }
}

POINT TControl::ClientOrigin() const
{
    if (parent_ == nullptr) return POINT{left_, top_};
    POINT origin = parent_->ClientOrigin();
    // Adds up the offsets on the way to the topmost parent: a control at (10, 20) in a panel at
    // (5, 5), whose parent has its origin at (100, 100), starts at (115, 125).
    return POINT{Add(origin.x, left_), Add(origin.y, top_)};
}

POINT TControl::ClientToScreen(const POINT& point) const
{
    POINT origin = ClientOrigin();
    return POINT{Add(origin.x, point.x), Add(origin.y, point.y)};
}

const vcl::TClassInfo& TGraphicControl::StaticClassInfo()
{
    static const vcl::TClassInfo info =
        vcl::ClassBuilder<TGraphicControl>("TGraphicControl", &TControl::StaticClassInfo()).Build();
    return info;
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

const vcl::TClassInfo& TWinControl::StaticClassInfo()
{
    static const vcl::TClassInfo info =
        vcl::ClassBuilder<TWinControl>("TWinControl", &TControl::StaticClassInfo()).Build();
    return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    // Set before any child goes, so that a child leaving through SetParent does not set off a
    // Realign here.
    MutableState().Include(csDestroying);
    // Owned children go while this control is still whole; children owned by someone
    // else stay alive, without a parent.
    DestroyComponents();
    // Cleared directly, because SetParent would erase from controls_ while this loop walks it.
    for (TControl* child : controls_) child->parent_ = nullptr;
    controls_.clear();
}

void TWinControl::SetBounds(Integer left, Integer top, Integer width, Integer height)
{
    TControl::SetBounds(left, top, width, height);
    Realign();
}

// Cuts strips off the client rectangle in a fixed order (top, bottom, left, right) and gives what
// is left to alClient. In a 200 by 100 area with a top strip of 20, a bottom strip of 10 and a
// left strip of 50, the client control gets position (50, 20) and size 150 by 70.
void TWinControl::Realign()
{
    if (aligning_) return;
    // Placing a child can call back into Realign, which the flag stops. The guard clears it even
    // when a SetBounds throws; otherwise this control would not align its children again.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(aligning_);
    Integer left = 0;
    Integer top = 0;
    Integer right = std::max<Integer>(ClientWidth(), 0);
    Integer bottom = std::max<Integer>(ClientHeight(), 0);
    auto width = [&] { return std::max<Integer>(right - left, 0); };
    auto height = [&] { return std::max<Integer>(bottom - top, 0); };
    auto place = [&](TAlign which, auto&& put) {
        for (TControl* c : controls_)
            if (c->Align() == which) put(*c);
    };
    place(alTop, [&](TControl& c) {
        // A strip gets at most the space left: of two 30 high strips in 40, the second gets 10.
        Integer h = std::min(c.Height(), height());
        c.SetBounds(left, top, width(), h);
        top += h;
    });
    place(alBottom, [&](TControl& c) {
        Integer h = std::min(c.Height(), height());
        // The edge moves before the control is placed, because the new edge is the control's top;
        // alTop uses the old edge and moves it afterwards.
        bottom -= h;
        c.SetBounds(left, bottom, width(), h);
    });
    place(alLeft, [&](TControl& c) {
        Integer w = std::min(c.Width(), width());
        c.SetBounds(left, top, w, height());
        left += w;
    });
    place(alRight, [&](TControl& c) {
        Integer w = std::min(c.Width(), width());
        right -= w;
        c.SetBounds(right, top, w, height());
    });
    // Nothing is cut off here, so several alClient controls all get the same rectangle.
    place(alClient, [&](TControl& c) { c.SetBounds(left, top, width(), height()); });
}

}  // namespace vcl
