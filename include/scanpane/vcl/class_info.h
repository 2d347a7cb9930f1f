#pragma once
/// \file
/// Run-time class information: what a stored layout may name. Each published class
/// describes its published properties, component fields and methods in one table.
#include "scanpane/export.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "scanpane/kernel/types.h"
#include "scanpane/vcl/event.h"

namespace vcl {

// The class library is written in the kernel's basic types.
using namespace kernel;

class TPersistent;
class TComponent;

/// An enumeration value such as alClient or clWindowText, as a layout names it.
struct Identifier {
    std::string Name;  ///< The identifier.
    /// The same identifier, letter for letter.
    bool operator==(const Identifier&) const = default;
};
/// A set's members by name: [fsBold, fsItalic]; [] is empty.
using SetValue = std::vector<std::string>;

/// A property's value of any of the kinds a layout can hold.
using PropertyValue = std::variant<Integer, bool, std::string, Identifier, SetValue, TMethod>;

struct TClassInfo;

/// What kind of value a property takes, so a layout reader can check what it reads.
enum class TypeKind : std::uint8_t {
    Integer,      ///< An Integer.
    Boolean,      ///< True or False.
    String,       ///< A quoted string.
    Enumeration,  ///< One identifier of PropertyInfo::Identifiers.
    Set,          ///< A bracketed list of identifiers.
    Method,       ///< An event, bound to a published method by its name.
    Class,        ///< An object of its own, set by dotted names.
};

/// A published property: its name, type and how to read and write it.
struct PropertyInfo {
    std::string Name;    ///< The property's name in a layout.
    std::string Type;    ///< "Integer", "Boolean", "String", "TAlign", "TNotifyEvent", ...
    bool Stored = true;  ///< Whether a layout holds it (read-only properties are not stored).
    std::function<PropertyValue(const TPersistent&)> Get;         ///< Reads the property.
    std::function<void(TPersistent&, const PropertyValue&)> Set;  ///< Writes it; empty: read-only.
    /// For a property that is an object of its own (Font): reaches it, for dotted names.
    std::function<TPersistent*(TPersistent&)> Object;
    TypeKind Kind = TypeKind::Integer;  ///< What kind of value it takes.
    /// The names an enumeration or a set may take; empty: any identifier.
    std::vector<std::string> Identifiers;
    /// Whether the property has no Set.
    bool ReadOnly() const { return !Set; }
};

/// A published component field, set by the layout loader to the component of its name.
struct FieldInfo {
    std::string Name;                                                ///< The field's (and the component's) name.
    const TClassInfo* Class = nullptr;                               ///< The class the component must be of.
    std::function<void(TPersistent& owner, TComponent* value)> Set;  ///< Stores the component.
};

/// A published method, bound by name to an event property.
struct MethodInfo {
    std::string Name;                                  ///< The method's name in a layout.
    std::string Type;                                  ///< The event type it fits, e.g. "TNotifyEvent".
    std::function<TMethod(TPersistent& object)> Bind;  ///< The method of `object`.
};

/// A published class: its name, parent, constructor, properties, fields and methods.
struct SCANPANE_API TClassInfo {
    std::string Name;                    ///< The class's name, as a layout names it.
    const TClassInfo* Parent = nullptr;  ///< The class it derives from, or null.
    /// Creates an instance owned by owner; empty for classes a layout cannot create.
    std::function<TComponent*(TComponent* owner)> Create;
    std::vector<PropertyInfo> Properties;  ///< Its own published properties.
    std::vector<FieldInfo> Fields;         ///< Its own published component fields.
    std::vector<MethodInfo> Methods;       ///< Its own published methods.

    /// The property called `name` here or in a parent (without regard to case), or null.
    const PropertyInfo* FindProperty(const std::string& name) const;
    /// The field called `name` here or in a parent, or null.
    const FieldInfo* FindField(const std::string& name) const;
    /// The method called `name` here or in a parent, or null.
    const MethodInfo* FindMethod(const std::string& name) const;
    /// Whether this class is `other` or derives from it.
    bool InheritsFrom(const TClassInfo& other) const;
    /// Whether this class or one of its parents is called `class_name`.
    bool InheritsFrom(const std::string& class_name) const;
    /// Published properties in declaration order, parents' first.
    std::vector<const PropertyInfo*> AllProperties() const;
};

/// Makes a class creatable by name from stored layouts.
/// Names are compared without regard to case, as the layouts' identifiers are. The info
/// must outlive its registration (a class's static table does).
SCANPANE_API void RegisterClass(const TClassInfo& info);
/// Forgets the class's registration, if it is this info's; other names stay.
SCANPANE_API void UnRegisterClass(const TClassInfo& info);
/// The class registered as `name`, or null.
SCANPANE_API const TClassInfo* FindClass(const std::string& name);

/// Identifier comparison of the class library: ASCII letters without regard to case.
SCANPANE_API bool SameText(const std::string& a, const std::string& b);

/// Builds a class's table with typed helpers:
///
///     ClassBuilder<TScanpane>("TScanpane", &TPaintBox::StaticClassInfo())
///         .ReadOnly("PixelLen", &TScanpane::PixelLen) ...
template <class C>
class ClassBuilder {
public:
    /// A table for the class `name`, deriving from `parent` (null for none).
    ClassBuilder(std::string name, const TClassInfo* parent)
    {
        info_.Name = std::move(name);
        info_.Parent = parent;
    }

    /// Lets a layout create the class by name, owned by the component it is read into.
    ClassBuilder& Creatable()
    {
        info_.Create = [](TComponent* owner) -> TComponent* { return new C(owner); };
        return *this;
    }

    /// A published, read-only property that is not stored with a layout.
    template <class V>
    ClassBuilder& ReadOnly(std::string name, V (C::*getter)() const)
    {
        PropertyInfo p;
        p.Name = std::move(name);
        p.Type = TypeName<V>();
        p.Kind = KindOf<V>();
        p.Stored = false;
        p.Get = [getter](const TPersistent& o) -> PropertyValue {
            return PropertyValue((static_cast<const C&>(o).*getter)());
        };
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    /// A property described by hand.
    ClassBuilder& Property(PropertyInfo p)
    {
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    /// A published Integer, Boolean or String property with a getter and a setter.
    template <class G, class S>
    ClassBuilder& ReadWrite(std::string name, G (C::*getter)() const, void (C::*setter)(S))
    {
        using V = std::remove_cvref_t<G>;
        static_assert(std::is_same_v<V, std::remove_cvref_t<S>>);
        PropertyInfo p;
        p.Name = std::move(name);
        p.Type = TypeName<V>();
        p.Kind = KindOf<V>();
        p.Get = [getter](const TPersistent& o) -> PropertyValue {
            return PropertyValue(V((static_cast<const C&>(o).*getter)()));
        };
        p.Set = [setter](TPersistent& o, const PropertyValue& v) { (static_cast<C&>(o).*setter)(std::get<V>(v)); };
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    /// A published enumeration; names[i] is the identifier of the value E(i).
    template <class E>
    ClassBuilder& Enumeration(std::string name, std::string type, E (C::*getter)() const, void (C::*setter)(E),
                              std::vector<std::string> names)
    {
        PropertyInfo p;
        p.Name = std::move(name);
        p.Type = std::move(type);
        p.Kind = TypeKind::Enumeration;
        p.Identifiers = names;
        p.Get = [getter, names](const TPersistent& o) -> PropertyValue {
            auto index = static_cast<std::size_t>((static_cast<const C&>(o).*getter)());
            return Identifier{index < names.size() ? names[index] : std::string()};
        };
        p.Set = [setter, names](TPersistent& o, const PropertyValue& v) {
            const std::string& id = std::get<Identifier>(v).Name;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (SameText(names[i], id)) (static_cast<C&>(o).*setter)(static_cast<E>(i));
        };
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    /// A published event held in a member (OnCreate); type names the event type.
    template <class Event>
    ClassBuilder& EventProperty(std::string name, std::string type, Event C::*member)
    {
        PropertyInfo p;
        p.Name = std::move(name);
        p.Type = std::move(type);
        p.Kind = TypeKind::Method;
        p.Get = [member](const TPersistent& o) -> PropertyValue { return (static_cast<const C&>(o).*member).Method(); };
        p.Set = [member](TPersistent& o, const PropertyValue& v) {
            static_cast<C&>(o).*member = Event::FromMethod(std::get<TMethod>(v));
        };
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    /// A published object property (Font), whose own properties a layout sets by
    /// dotted names (Font.Name).
    template <class O>
    ClassBuilder& ObjectProperty(std::string name, O& (C::*accessor)())
    {
        PropertyInfo p;
        p.Name = std::move(name);
        p.Type = O::StaticClassInfo().Name;
        p.Kind = TypeKind::Class;
        p.Object = [accessor](TPersistent& o) -> TPersistent* { return &(static_cast<C&>(o).*accessor)(); };
        info_.Properties.push_back(std::move(p));
        return *this;
    }

    /// A published component field: a layout's component called `name` is stored there.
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

    /// A published method fit for a TNotifyEvent property.
    template <auto Method>
    ClassBuilder& NotifyMethod(std::string name)
    {
        return AddMethod<Method, TNotifyEvent>(std::move(name), "TNotifyEvent");
    }

    /// A published method fit for a TIdleEvent property.
    template <auto Method>
    ClassBuilder& IdleMethod(std::string name)
    {
        return AddMethod<Method, TIdleEvent>(std::move(name), "TIdleEvent");
    }

    /// The finished table.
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
        else if constexpr (std::is_same_v<V, std::string>) return "String";
        else return "Integer";
    }

    template <class V>
    static TypeKind KindOf()
    {
        if constexpr (std::is_same_v<V, bool>) return TypeKind::Boolean;
        else if constexpr (std::is_same_v<V, std::string>) return TypeKind::String;
        else return TypeKind::Integer;
    }

    TClassInfo info_;
};

}  // namespace vcl
