#pragma once
// Stored layouts compiled into the program, found by name: a form class's name in
// capitals (TFORM1 for TForm1).
#include <optional>
#include <string>
#include <string_view>

namespace vcl {

class ResourceRegistration {
public:
    ResourceRegistration(const char* name, std::string_view text);
};

std::optional<std::string_view> FindResource(const std::string& name);

}  // namespace vcl
