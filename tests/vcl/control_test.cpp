/*
 * Tests the geometry of controls and the links between parent and child, mostly on objects without
 * a window. The expected numbers come from one rule: a form's client area is its outer size less a
 * frame of 8 by 27, and never below zero. Aligned children are laid out again when the parent's
 * size or their own alignment changes, and screen positions are sums along the chain of parents.
 * The parent tests keep ownership and parentage apart, since a control may be owned by one object
 * and placed in another.
 */
#include "scanpane/vcl/control.h"

#include <gtest/gtest.h>

#include <vector>

#include "headless_application.h"
#include "scanpane/vcl/exception.h"
#include "scanpane/vcl/form.h"
#include "scanpane/vcl/paint_box.h"

using namespace kernel;
using namespace vcl;

namespace {

struct Bounds {
    Integer left, top, width, height;
    bool operator==(const Bounds&) const = default;
};

// Gathers the four values, so that one comparison checks position and size together.
Bounds BoundsOf(const TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

TEST(FormMetrics, OuterSizeIsClientSizePlusTheFrame)
{
    TForm form(nullptr);
    form.SetBounds(247, 119, 374, 297);
    EXPECT_EQ(form.ClientWidth(), 366);
    EXPECT_EQ(form.ClientHeight(), 270);
    form.SetClientSize(366, 270);
    EXPECT_EQ(form.Width(), 374);
    EXPECT_EQ(form.Height(), 297);
    // 3 - 8 and 5 - 27 would both be negative; each is held at 0.
    form.SetBounds(0, 0, 3, 5);  // smaller than its frame: no client area, not a negative one
    EXPECT_EQ(form.ClientWidth(), 0);
    EXPECT_EQ(form.ClientHeight(), 0);
}

TEST(Align, ClientChildFillsTheClientAreaAndFollowsIt)
{
    TForm form(nullptr);
    form.SetBounds(247, 119, 374, 297);
    auto* box = new TPaintBox(&form);
    box->SetBounds(5, 5, 10, 10);
    box->SetParent(&form);
    // Getting a parent doesn't move a control that has no alignment; the change comes with
    // SetAlign.
    EXPECT_EQ(BoundsOf(*box), (Bounds{5, 5, 10, 10}));
    box->SetAlign(alClient);
    EXPECT_EQ(BoundsOf(*box), (Bounds{0, 0, 366, 270}));
    form.SetClientSize(500, 400);
    EXPECT_EQ(BoundsOf(*box), (Bounds{0, 0, 500, 400}));
    box->SetWidth(20);  // the alignment holds it in place
    EXPECT_EQ(BoundsOf(*box), (Bounds{0, 0, 500, 400}));
    // Dropping the alignment leaves the last bounds as they are: the height stays 400, and the
    // width can now be set to 20.
    box->SetAlign(alNone);
    box->SetWidth(20);
    EXPECT_EQ(BoundsOf(*box), (Bounds{0, 0, 20, 400}));
}

TEST(Align, EdgesAreTakenTopBottomLeftRightThenClientFillsTheRest)
{
    TWinControl panel(nullptr);
    panel.SetBounds(0, 0, 100, 80);
    // The alignment is set before the parent, so each new child makes the panel lay out those
    // already there.
    auto make = [&](TAlign align, Integer width, Integer height) {
        auto* c = new TPaintBox(&panel);
        c->SetBounds(0, 0, width, height);
        c->SetAlign(align);
        c->SetParent(&panel);
        return c;
    };
    // Created first on purpose: the client child must still get what the edges leave, whatever the
    // order of creation.
    TControl* client = make(alClient, 1, 1);
    TControl* top = make(alTop, 7, 10);
    TControl* bottom = make(alBottom, 7, 20);
    TControl* left = make(alLeft, 15, 7);
    TControl* right = make(alRight, 25, 7);
    EXPECT_EQ(BoundsOf(*top), (Bounds{0, 0, 100, 10}));
    EXPECT_EQ(BoundsOf(*bottom), (Bounds{0, 60, 100, 20}));
    EXPECT_EQ(BoundsOf(*left), (Bounds{0, 10, 15, 50}));
    EXPECT_EQ(BoundsOf(*right), (Bounds{75, 10, 25, 50}));
    // Of 100 by 80, top and bottom take 10 and 20, leaving 50 high from y = 10. Left and right
    // then take 15 and 25 of the width, which leaves 60 from x = 15.
    EXPECT_EQ(BoundsOf(*client), (Bounds{15, 10, 60, 50}));

    panel.SetBounds(0, 0, 30, 25);  // too small for all the edges: nothing goes negative
    for (int i = 0; i < panel.ControlCount(); ++i) {
        EXPECT_GE(panel.Controls(i)->Width(), 0);
        EXPECT_GE(panel.Controls(i)->Height(), 0);
    }
    // Left takes 15 of the 30 and right, wanting 25, uses up the rest; top takes 10 of the 25 and
    // bottom, wanting 20, uses up the remaining 15. Nothing is left for the client child.
    EXPECT_EQ(BoundsOf(*client), (Bounds{15, 10, 0, 0}));
}

TEST(Parent, ChildLeavesItsParentsListWhenDestroyedOrMoved)
{
    TWinControl first(nullptr);
    TWinControl second(nullptr);
    // Without an owner these are the test's to delete; a parent alone doesn't take ownership in
    // this test.
    auto* a = new TPaintBox(nullptr);
    auto* b = new TPaintBox(nullptr);
    a->SetParent(&first);
    b->SetParent(&first);
    ASSERT_EQ(first.ControlCount(), 2);
    // A control has one parent at a time, so joining the second panel takes it out of the first.
    b->SetParent(&second);
    EXPECT_EQ(first.ControlCount(), 1);
    EXPECT_EQ(second.Controls(0), b);
    delete a;
    EXPECT_EQ(first.ControlCount(), 0);
    delete b;
    EXPECT_EQ(second.ControlCount(), 0);
}

TEST(Parent, ParentGoingFirstLeavesChildrenOwnedElsewhereWithoutAParent)
{
    TComponent owner(nullptr);
    auto* box = new TPaintBox(&owner);
    {
        TWinControl panel(nullptr);
        box->SetParent(&panel);
    }
    // The panel died at the end of the block. It clears the child's parent pointer but leaves the
    // child alive, as that belongs to the owner.
    EXPECT_EQ(box->Parent(), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Parent, ControlCannotBeItsOwnAncestor)
{
    TWinControl outer(nullptr);
    auto* inner = new TWinControl(&outer);
    inner->SetParent(&outer);
    // Either call would close a loop in the chain of parents, and a walk up that chain would never
    // end. Both are refused before the parent changes.
    EXPECT_THROW(outer.SetParent(inner), Exception);
    EXPECT_THROW(outer.SetParent(&outer), Exception);
    EXPECT_EQ(outer.Parent(), nullptr);
}

TEST(Bounds, NegativeSizesBecomeZero)
{
    TPaintBox box(nullptr);
    box.SetBounds(-3, -4, -5, -6);
    // Only sizes are held at zero; a negative position is valid and is kept.
    EXPECT_EQ(BoundsOf(box), (Bounds{-3, -4, 0, 0}));
}

TEST(ClientToScreen, AddsEachControlsPositionUpToTheFormsClientOrigin)
{
    vcltest::HeadlessApplication headless;
    TForm form(&headless.App());
    form.SetBounds(100, 50, 374, 297);
    auto* panel = new TWinControl(&form);
    panel->SetBounds(10, 20, 200, 100);
    panel->SetParent(&form);
    auto* box = new TPaintBox(&form);
    box->SetBounds(5, 6, 50, 50);
    box->SetParent(panel);

    EXPECT_EQ(form.ClientOrigin(), (POINT{100, 50}));
    // x is 100 + 10 + 5 + 1 = 116 and y is 50 + 20 + 6 + 2 = 78: form, panel, box, point.
    EXPECT_EQ(box->ClientToScreen(POINT{1, 2}), (POINT{116, 78}));
    // The window moves without the form asking for it, and the next sums must start from the new
    // place: 300 + 10 + 5 = 315 and 200 + 20 + 6 = 226.
    headless.Screen().SimulateMove(form.Handle(), 300, 200);
    EXPECT_EQ(box->ClientToScreen(POINT{0, 0}), (POINT{315, 226}));
    EXPECT_EQ(box->ClientOrigin(), (POINT{315, 226}));
}

TEST(ClientToScreen, FormWithoutAnApplicationIsPlacedAtItsLeftAndTop)
{
    TForm form(nullptr);
    EXPECT_EQ(form.Handle(), 0u);
    form.SetBounds(247, 119, 374, 297);
    auto* box = new TPaintBox(&form);
    box->SetParent(&form);
    box->SetAlign(alClient);
    EXPECT_EQ(box->ClientToScreen(POINT{0, 0}), (POINT{247, 119}));
    // With no parent and no form above it, the control's own position is the whole sum.
    TPaintBox loose(nullptr);
    loose.SetBounds(3, 4, 1, 1);
    EXPECT_EQ(loose.ClientToScreen(POINT{1, 1}), (POINT{4, 5}));
}

TEST(ClientToScreen, SumsStopAtTheLimitsOfACoordinate)
{
    TPaintBox box(nullptr);
    box.SetBounds(2'147'483'000, -2'147'483'000, 1, 1);
    // 2,147,483,000 + 1,000 exceeds the largest 32-bit value, so it stops there and doesn't wrap.
    // The minimum is written as a subtraction because 2,147,483,648 doesn't fit in an int.
    EXPECT_EQ(box.ClientToScreen(POINT{1'000, -1'000}), (POINT{2'147'483'647, -2'147'483'647 - 1}));
}

}  // namespace
