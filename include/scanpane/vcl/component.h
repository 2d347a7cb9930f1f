#pragma once
/// \file
/// Objects, persistent objects and components: components are owned, and an owner
/// destroys what it owns, last created first.
#include "scanpane/export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "scanpane/vcl/class_info.h"

namespace vcl {

class LayoutReader;

/// The root of the class library's classes: not copyable, destroyed through the base.
class SCANPANE_API TObject {
public:
    virtual ~TObject() = default;
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

/// Has a published class table; what a layout reader can set properties on.
class SCANPANE_API TPersistent : public TObject {
public:
    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    /// The published class table of the object's own class.
    virtual const vcl::TClassInfo& ClassInfo() const { return StaticClassInfo(); }
};

/// A state a component can be in.
enum class TComponentStateItem : std::uint8_t {
    csLoading,     ///< Its layout is being read; Loaded comes after.
    csReading,     ///< Its properties are being read.
    csDesigning,   ///< Shown in a designer, not run: it touches no display.
    csDestroying,  ///< Its destructor is running.
};
constexpr TComponentStateItem csLoading = TComponentStateItem::csLoading;        ///< TComponentStateItem::csLoading.
constexpr TComponentStateItem csReading = TComponentStateItem::csReading;        ///< TComponentStateItem::csReading.
constexpr TComponentStateItem csDesigning = TComponentStateItem::csDesigning;    ///< TComponentStateItem::csDesigning.
constexpr TComponentStateItem csDestroying = TComponentStateItem::csDestroying;  ///< TComponentStateItem::csDestroying.

/// A small set of component states.
class SCANPANE_API TComponentState {
public:
    /// Whether `item` is in the set.
    bool Contains(TComponentStateItem item) const { return (bits_ & Bit(item)) != 0; }
    /// Adds `item`.
    void Include(TComponentStateItem item) { bits_ |= Bit(item); }
    /// Takes `item` out.
    void Exclude(TComponentStateItem item) { bits_ &= static_cast<std::uint8_t>(~Bit(item)); }
    /// The same states.
    bool operator==(const TComponentState&) const = default;

private:
    static std::uint8_t Bit(TComponentStateItem item)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(item));
    }
    std::uint8_t bits_ = 0;
};

/// What TComponent::Notification tells an owner.
enum class TOperation : std::uint8_t {
    opInsert,  ///< The component joined the owner's list.
    opRemove,  ///< The component is leaving it.
};
constexpr TOperation opInsert = TOperation::opInsert;  ///< TOperation::opInsert.
constexpr TOperation opRemove = TOperation::opRemove;  ///< TOperation::opRemove.

/// A component: owned by another component (or by none), owning others, with a name
/// unique among its owner's components.
class SCANPANE_API TComponent : public TPersistent {
public:
    /// Joins owner's list (when owner is not null) and takes over its designing state.
    explicit TComponent(TComponent* owner);
    /// Destroys the owned components in reverse order of insertion, then leaves the owner.
    ~TComponent() override;

    /// The class's stored-layout name and published properties.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    /// The component that destroys this one, or null.
    TComponent* Owner() const { return owner_; }
    /// The component's name ("" when unnamed).
    const std::string& Name() const { return name_; }
    /// Renames the component. Raises Exception for a name that is not an identifier or
    /// that another component of the same owner has (names compare without case).
    void SetName(const std::string& name);
    /// The states the component is in.
    const TComponentState& ComponentState() const { return state_; }
    /// How many components this one owns.
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    /// The owned component at `index` (0 to ComponentCount - 1), in the order they joined.
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    /// The owned component called `name` (without regard to case), or null.
    TComponent* FindComponent(const std::string& name) const;

    /// Enters or leaves the designing state, with every owned component.
    void SetDesigning(bool designing);

    /// Called once a layout has been read into the component and its children.
    virtual void Loaded();

    /// Destroys the owned components, last inserted first. Derived classes whose parts
    /// the owned components may still use call it first thing in their destructors.
    void DestroyComponents();

protected:
    /// The states, for derived classes to change.
    TComponentState& MutableState() { return state_; }

    /// Tells an owner that a component joined or is leaving its list. On opRemove the
    /// default clears the published field of the component's name, so no field dangles.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    friend class LayoutReader;  // marks what it reads as loading
    void Remove(TComponent* component);

    TComponent* owner_ = nullptr;
    std::string name_;
    TComponentState state_;
    std::vector<TComponent*> components_;
};

}  // namespace vcl
