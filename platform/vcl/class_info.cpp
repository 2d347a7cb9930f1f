// Class tables: lookups through the parents, and the registry of creatable classes.
#include "scanpane/vcl/class_info.h"

#include <algorithm>
#include <map>

#include "scanpane/vcl/paint_box.h"

namespace vcl {

// Folds only the ASCII letters, whatever the locale, so "TPaintBox" equals "tpaintbox" while
// accented bytes must match exactly.
bool SameText(const std::string& a, const std::string& b)
{
    // Equal lengths also keep b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

namespace {

// The result points into the vector itself, so it holds only while that table is neither changed
// nor destroyed.
template <class T>
const T* FindNamed(const std::vector<T>& items, const std::string& name)
{
    for (const T& item : items)
        if (SameText(item.Name, name)) return &item;
    return nullptr;
}

// Orders names by the same folding as SameText, so two spellings of one class name share a single
// registry entry.
struct Caseless {
    bool operator()(const std::string& a, const std::string& b) const
    {
        // Bytes are taken as unsigned, so those above 127 sort after the ASCII letters whether or
        // not plain char is signed.
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            int x = lower(static_cast<unsigned char>(a[i]));
            int y = lower(static_cast<unsigned char>(b[i]));
            if (x != y) return x < y;
        }
        // With a common beginning the shorter name comes first: "TPaint" sorts before "TPaintBox".
        return a.size() < b.size();
    }
};

// The library's own creatable classes are known from the start; a function-local map,
// so registrations made by other files' static objects find it constructed.
std::map<std::string, const TClassInfo*, Caseless>& Registry()
{
    static std::map<std::string, const TClassInfo*, Caseless> registry = {
        {"TPaintBox", &TPaintBox::StaticClassInfo()},
    };
    return registry;
}

}  // namespace

// The search starts at this class, so a redeclared property hides the parent's one of the same
// name.
const PropertyInfo* TClassInfo::FindProperty(const std::string& name) const
{
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
        if (const PropertyInfo* p = FindNamed(c->Properties, name)) return p;
    return nullptr;
}

const FieldInfo* TClassInfo::FindField(const std::string& name) const
{
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
        if (const FieldInfo* f = FindNamed(c->Fields, name)) return f;
    return nullptr;
}

const MethodInfo* TClassInfo::FindMethod(const std::string& name) const
{
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
        if (const MethodInfo* m = FindNamed(c->Methods, name)) return m;
    return nullptr;
}

// Classes are compared by the address of their table, and a class counts as inheriting from
// itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const
{
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
        if (c == &other) return true;
    return false;
}

bool TClassInfo::InheritsFrom(const std::string& class_name) const
{
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
        if (SameText(c->Name, class_name)) return true;
    return false;
}

// Starts from the parent's list and merges this class's own properties into it. With a parent
// listing Left and Top, a class declaring Top and Caption yields Left, its own Top, Caption.
std::vector<const PropertyInfo*> TClassInfo::AllProperties() const
{
    std::vector<const PropertyInfo*> all;
    if (Parent != nullptr) all = Parent->AllProperties();
    for (const PropertyInfo& p : Properties) {
        // A class that redeclares a parent's property replaces it in place.
        bool replaced = false;
        // q refers to the slot in the list, so assigning to it swaps the pointer and keeps the
        // position.
        for (const PropertyInfo*& q : all) {
            if (SameText(q->Name, p.Name)) {
                q = &p;
                replaced = true;
                break;
            }
        }
        if (!replaced) all.push_back(&p);
    }
    return all;
}

// The registry keeps a pointer, so info must outlive its registration. A second class of the same
// name replaces the first.
void RegisterClass(const TClassInfo& info) { Registry()[info.Name] = &info; }

void UnRegisterClass(const TClassInfo& info)
{
    auto& registry = Registry();
    auto it = registry.find(info.Name);
    // The entry goes only if it still points to this table; a class registered later under the
    // same name stays.
    if (it != registry.end() && it->second == &info) registry.erase(it);
}

const TClassInfo* FindClass(const std::string& name)
{
    auto& registry = Registry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

}  // namespace vcl
