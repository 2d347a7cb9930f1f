// Components: ownership, names, the designing state.
#include "scanpane/vcl/component.h"

#include <algorithm>

#include "scanpane/vcl/exception.h"

namespace vcl {

const vcl::TClassInfo& TPersistent::StaticClassInfo()
{
    // Built on the first call and kept for the rest of the program, so a derived class can hold
    // its address as Parent.
    static const vcl::TClassInfo info = vcl::ClassBuilder<TPersistent>("TPersistent", nullptr).Build();
    return info;
}

const vcl::TClassInfo& TComponent::StaticClassInfo()
{
    static const vcl::TClassInfo info = vcl::ClassBuilder<TComponent>("TComponent", &TPersistent::StaticClassInfo())
                                            .ReadWrite("Name", &TComponent::Name, &TComponent::SetName)
                                            .Build();
    return info;
}

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_ == nullptr) return;
    owner_->components_.push_back(this);
    // Covers a component created under an owner that is designing already; later changes arrive
    // through SetDesigning.
    if (owner_->state_.Contains(csDesigning)) state_.Include(csDesigning);
    owner_->Notification(this, opInsert);
}

TComponent::~TComponent()
{
    // The order matters: owned components go first, then the owner is told. Remove has to run in
    // this body, while name_ still exists, because the owner's Notification reads it.
    state_.Include(csDestroying);
    DestroyComponents();
    if (owner_ != nullptr) owner_->Remove(this);
}

void TComponent::DestroyComponents()
{
    // Each component takes itself out of the list as it is destroyed.
    while (!components_.empty()) delete components_.back();
}

void TComponent::Remove(TComponent* component)
{
    // Searched from the back because DestroyComponents deletes the last component first, which is
    // then found at once.
    auto it = std::find(components_.rbegin(), components_.rend(), component);
    if (it == components_.rend()) return;
    // base() of a reverse iterator points one element further on, so stepping once first gives the
    // forward iterator to the same element.
    components_.erase(std::next(it).base());
    component->owner_ = nullptr;
    Notification(component, opRemove);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // The published field that bears the component's name is set to null, so the owner does not
    // keep a pointer to a destroyed component.
    if (operation != opRemove || component->Name().empty()) return;
    if (const vcl::FieldInfo* field = ClassInfo().FindField(component->Name())) field->Set(*this, nullptr);
}

namespace {

bool IsIdentifier(const std::string& name)
{
    if (name.empty()) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!letter(name[0])) return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || digit(c); });
}

}  // namespace

void TComponent::SetName(const std::string& name)
{
    // The name counts as unchanged, so only its spelling is replaced and the checks below are
    // skipped.
    if (vcl::SameText(name, name_)) {
        name_ = name;
        return;
    }
    if (!name.empty() && !IsIdentifier(name)) throw Exception("'" + name + "' is not a valid component name");
    // Names are unique among the components of one owner; any number of them may stay unnamed.
    if (owner_ != nullptr && !name.empty()) {
        TComponent* other = owner_->FindComponent(name);
        if (other != nullptr && other != this) throw Exception("A component named " + name + " already exists");
    }
    name_ = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    // Without this, an empty name would match the first unnamed component.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (vcl::SameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::SetDesigning(bool designing)
{
    if (designing) state_.Include(csDesigning);
    else state_.Exclude(csDesigning);
    for (TComponent* c : components_) c->SetDesigning(designing);
}

void TComponent::Loaded() {}

}  // namespace vcl
