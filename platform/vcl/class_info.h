#pragma once
// Run-time class information: what a stored layout may name. Each published class
// describes its published properties, component fields and methods in one table.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/types.h"
#include "vcl/event.h"

class TPersistent;
class TComponent;

namespace vcl {

struct Identifier {       // an enumeration value such as alClient or clWindowText
    std::string Name;
    bool operator==(const Identifier&) const = default;
};
using SetValue = std::vector<std::string>;  // [fsBold, fsItalic]; [] is empty

using PropertyValue = std::variant<Integer, bool, std::string, Identifier, SetValue, TMethod>;

struct TClassInfo;

struct PropertyInfo {
    std::string Name;
    std::string Type;   // "Integer", "Boolean", "String", "TAlign", "TNotifyEvent", ...
    bool Stored = true;
    std::function<PropertyValue(const TPersistent&)> Get;
    std::function<void(TPersistent&, const PropertyValue&)> Set;  // empty: read-only
    // For a property that is an object of its own (Font): reaches it, for dotted names.
    std::function<TPersistent*(TPersistent&)> Object;
    bool ReadOnly() const { return !Set; }
};

struct FieldInfo {            // a published component field, set by the layout loader
    std::string Name;
    const TClassInfo* Class = nullptr;
    std::function<void(TPersistent& owner, TComponent* value)> Set;
};

struct MethodInfo {           // a published method, bound by name to an event property
    std::string Name;
    std::string Type;         // the event type it fits, e.g. "TNotifyEvent"
    std::function<TMethod(TPersistent& object)> Bind;
};

struct TClassInfo {
    std::string Name;
    const TClassInfo* Parent = nullptr;
    // Creates an instance owned by owner; empty for classes a layout cannot create.
    std::function<TComponent*(TComponent* owner)> Create;
    std::vector<PropertyInfo> Properties;
    std::vector<FieldInfo> Fields;
    std::vector<MethodInfo> Methods;

    // Lookups walk up to the parents; null when nothing has the name.
    const PropertyInfo* FindProperty(const std::string& name) const;
    const FieldInfo* FindField(const std::string& name) const;
    const MethodInfo* FindMethod(const std::string& name) const;
    bool InheritsFrom(const TClassInfo& other) const;
    // Published properties in declaration order, parents' first.
    std::vector<const PropertyInfo*> AllProperties() const;
};

// Makes a class creatable by name from stored layouts.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(const std::string& name);

// Builds a class's table with typed helpers:
//   ClassBuilder<TScanpane>("TScanpane", &TPaintBox::StaticClassInfo())
//       .ReadOnly("PixelLen", &TScanpane::PixelLen) ...
template <class C>
class ClassBuilder {
public:
    ClassBuilder(std::string name, const TClassInfo* parent)
    {
        info_.Name = std::move(name);
        info_.Parent = parent;
    }

    ClassBuilder& Creatable()
    {
        info_.Create = [](TComponent* owner) -> TComponent* { return new C(owner); };
        return *this;
    }

    // A published, read-only property that is not stored with a layout.
    template <class V>
    ClassBuilder& ReadOnly(std::string name, V (C::*getter)() const)
    {
        PropertyInfo p;
        p.Name = std::move(name);
        p.Type = TypeName<V>();
        p.Stored = false;
        p.Get = [getter](const TPersistent& o) -> PropertyValue {
            return PropertyValue(static_cast<const C&>(o).*getter)();
        };
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    ClassBuilder& Property(PropertyInfo p)
    {
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    template <class F>
    ClassBuilder& Field(std::string name, F* C::*member)
    {
        FieldInfo f;
        f.Name = std::move(name);
        f.Class = &F::StaticClassInfo();
        f.Set = [member](TPersistent& owner, TComponent* value) {
            static_cast<C&>(owner).*member = dynamic_cast<F*>(value);
        };
        info_.Fields.push_back(std::move(f));
        return *this;
    }

    template <auto Method>
    ClassBuilder& NotifyMethod(std::string name)
    {
        return AddMethod<Method, TNotifyEvent>(std::move(name), "TNotifyEvent");
    }

    template <auto Method>
    ClassBuilder& IdleMethod(std::string name)
    {
        return AddMethod<Method, TIdleEvent>(std::move(name), "TIdleEvent");
    }

    TClassInfo Build() { return std::move(info_); }

private:
    template <auto Method, class Event>
    ClassBuilder& AddMethod(std::string name, std::string type)
    {
        MethodInfo m;
        m.Name = std::move(name);
        m.Type = std::move(type);
        m.Bind = [](TPersistent& o) { return Event::template Of<Method>(&static_cast<C&>(o)).Method(); };
        info_.Methods.push_back(std::move(m));
        return *this;
    }

    template <class V>
    static std::string TypeName()
    {
        if constexpr (std::is_same_v<V, bool>) return "Boolean";
        else return "Integer";
    }

    TClassInfo info_;
};

}  // namespace vcl
