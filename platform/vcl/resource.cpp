// Layout resources: registered by the program's generated sources, found by name.
#include "scanpane/vcl/resource.h"

#include <map>

namespace vcl {

namespace {

// Function-local, so static registrations in other files find it constructed.
std::map<std::string, std::string_view, std::less<>>& Resources()
{
    static std::map<std::string, std::string_view, std::less<>> resources;
    return resources;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* name, std::string_view text) { Resources()[name] = text; }

std::optional<std::string_view> FindResource(const std::string& name)
{
    auto& resources = Resources();
    auto it = resources.find(name);
    if (it == resources.end()) return std::nullopt;
    return it->second;
}

}  // namespace vcl
