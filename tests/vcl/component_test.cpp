/*
 * Exercises ownership, naming and design state of components. A component enters its owner's list
 * when constructed and leaves it when destroyed, so the tests allocate with new and mostly leave
 * the delete to the owner. Log-writing components record the order of destruction, and the log is
 * declared before the owner so that it is still alive when their destructors write to it. The last
 * test ties a component's name to a published field of its owner.
 */
#include "scanpane/vcl/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanpane/vcl/exception.h"
#include "scanpane/vcl/paint_box.h"

using namespace kernel;
using namespace vcl;

namespace {

using Log = std::vector<std::string>;

// Writes its tag to the log when destroyed.
class TLogged : public TComponent {
public:
    TLogged(TComponent* owner, std::string tag, Log& log) : TComponent(owner), tag_(std::move(tag)), log_(log) {}
    ~TLogged() override { log_.push_back(tag_); }

private:
    std::string tag_;
    Log& log_;
};

class TThrowing : public TComponent {
public:
    // The throw comes after the TComponent part is built, so C++ runs ~TComponent and, for an
    // object made with new, frees the memory, but does not run this class's own destructor.
    explicit TThrowing(TComponent* owner) : TComponent(owner) { throw EExternalException("Cannot initialize it"); }
};

TEST(Ownership, OwnerDestroysWhatItOwnsLastInsertedFirst)
{
    Log log;
    auto* owner = new TLogged(nullptr, "owner", log);
    auto* a = new TLogged(owner, "a", log);
    new TLogged(a, "a.child", log);
    new TLogged(owner, "b", log);
    new TLogged(owner, "c", log);
    ASSERT_EQ(owner->ComponentCount(), 3);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(a->Owner(), owner);
    delete owner;
    // A destructor body runs before the base destructor, which destroys the owned components:
    // hence owner before c, b and a, and a before a.child.
    EXPECT_EQ(log, (Log{"owner", "c", "b", "a", "a.child"}));
}

TEST(Ownership, DestroyedComponentLeavesItsOwnersList)
{
    Log log;
    TComponent owner(nullptr);
    auto* a = new TLogged(&owner, "a", log);
    auto* b = new TLogged(&owner, "b", log);
    auto* c = new TLogged(&owner, "c", log);
    delete b;
    ASSERT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.Components(0), a);
    EXPECT_EQ(owner.Components(1), c);
    owner.DestroyComponents();
    EXPECT_EQ(owner.ComponentCount(), 0);
    // b went first by hand; DestroyComponents then takes the rest from the end, c before a.
    EXPECT_EQ(log, (Log{"b", "c", "a"}));
}

TEST(Ownership, ComponentWhoseConstructorThrowsLeavesItsOwnersList)
{
    Log log;
    TComponent owner(nullptr);
    new TLogged(&owner, "before", log);
    EXPECT_THROW(new TThrowing(&owner), EExternalException);
    ASSERT_EQ(owner.ComponentCount(), 1);
    new TLogged(&owner, "after", log);
    EXPECT_EQ(owner.ComponentCount(), 2);
}

TEST(Ownership, DesigningStateComesFromTheOwnerAndSpreadsToOwnedComponents)
{
    TComponent designer(nullptr);
    auto* existing = new TComponent(&designer);
    auto* nested = new TComponent(existing);
    designer.SetDesigning(true);
    EXPECT_TRUE(existing->ComponentState().Contains(csDesigning));
    EXPECT_TRUE(nested->ComponentState().Contains(csDesigning));

    auto* created = new TPaintBox(&designer);
    EXPECT_TRUE(created->ComponentState().Contains(csDesigning));
    TComponent plain(nullptr);
    // The temporary is destroyed at the end of the statement and must leave plain's list before
    // plain goes.
    EXPECT_FALSE(TPaintBox(&plain).ComponentState().Contains(csDesigning));

    designer.SetDesigning(false);
    EXPECT_FALSE(nested->ComponentState().Contains(csDesigning));
    EXPECT_FALSE(created->ComponentState().Contains(csDesigning));
}

TEST(Names, FindComponentIgnoresCaseAndNamesAreUniqueWithinAnOwner)
{
    TComponent owner(nullptr);
    auto* first = new TComponent(&owner);
    first->SetName("Scanpane1");
    auto* second = new TComponent(&owner);
    EXPECT_EQ(owner.FindComponent("Scanpane1"), first);
    EXPECT_EQ(owner.FindComponent("SCANPANE1"), first);
    EXPECT_EQ(owner.FindComponent("Scanpane2"), nullptr);
    // second still has an empty name at this point, yet an empty name finds nothing.
    EXPECT_EQ(owner.FindComponent(""), nullptr);

    EXPECT_THROW(second->SetName("scanpane1"), Exception);
    // A refused name leaves the old one in place.
    EXPECT_TRUE(second->Name().empty());
    EXPECT_THROW(second->SetName("1st"), Exception);
    EXPECT_THROW(second->SetName("a b"), Exception);
    second->SetName("Scanpane2");
    EXPECT_EQ(owner.FindComponent("Scanpane2"), second);
    first->SetName("SCANPANE1");  // its own name in another case
    EXPECT_EQ(first->Name(), "SCANPANE1");
}

class TFieldOwner : public TComponent {
public:
    using TComponent::TComponent;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TFieldOwner>("TFieldOwner", &TComponent::StaticClassInfo())
                .Field("Box1", &TFieldOwner::Box1)
                .Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TPaintBox* Box1 = nullptr;
};

TEST(Names, PublishedFieldIsClearedWhenItsComponentGoes)
{
    TFieldOwner owner(nullptr);
    owner.Box1 = new TPaintBox(&owner);
    owner.Box1->SetName("Box1");
    // The field is published under the name the component bears, so deleting the component resets
    // the pointer that would otherwise dangle.
    delete owner.Box1;
    EXPECT_EQ(owner.Box1, nullptr);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

}  // namespace
