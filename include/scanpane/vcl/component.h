#pragma once
// Objects, persistent objects and components: components are owned, and an owner
// destroys what it owns, last created first.
#include "scanpane/export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "scanpane/vcl/class_info.h"

namespace vcl {

class LayoutReader;

class SCANPANE_API TObject {
public:
    virtual ~TObject() = default;
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// Has a published class table; what a layout reader can set properties on.
class SCANPANE_API TPersistent : public TObject {
public:
    static const vcl::TClassInfo& StaticClassInfo();
    virtual const vcl::TClassInfo& ClassInfo() const { return StaticClassInfo(); }
};

enum class TComponentStateItem : std::uint8_t { csLoading, csReading, csDesigning, csDestroying };
constexpr TComponentStateItem csLoading = TComponentStateItem::csLoading;
constexpr TComponentStateItem csReading = TComponentStateItem::csReading;
constexpr TComponentStateItem csDesigning = TComponentStateItem::csDesigning;
constexpr TComponentStateItem csDestroying = TComponentStateItem::csDestroying;

// A small set of component states.
class SCANPANE_API TComponentState {
public:
    bool Contains(TComponentStateItem item) const { return (bits_ & Bit(item)) != 0; }
    void Include(TComponentStateItem item) { bits_ |= Bit(item); }
    void Exclude(TComponentStateItem item) { bits_ &= static_cast<std::uint8_t>(~Bit(item)); }
    bool operator==(const TComponentState&) const = default;

private:
    static std::uint8_t Bit(TComponentStateItem item)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(item));
    }
    std::uint8_t bits_ = 0;
};

enum class TOperation : std::uint8_t { opInsert, opRemove };
constexpr TOperation opInsert = TOperation::opInsert;
constexpr TOperation opRemove = TOperation::opRemove;

class SCANPANE_API TComponent : public TPersistent {
public:
    // Joins owner's list (when owner is not null) and takes over its designing state.
    explicit TComponent(TComponent* owner);
    // Destroys the owned components in reverse order of insertion, then leaves the owner.
    ~TComponent() override;

    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    const TComponentState& ComponentState() const { return state_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    TComponent* FindComponent(const std::string& name) const;

    // Enters or leaves the designing state, with every owned component.
    void SetDesigning(bool designing);

    // Called once a layout has been read into the component and its children.
    virtual void Loaded();

    // Destroys the owned components, last inserted first. Derived classes whose parts
    // the owned components may still use call it first thing in their destructors.
    void DestroyComponents();

protected:
    TComponentState& MutableState() { return state_; }

    // Tells an owner that a component joined or is leaving its list. On opRemove the
    // default clears the published field of the component's name, so no field dangles.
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
