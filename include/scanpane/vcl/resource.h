#pragma once
/// \file
/// Stored layouts compiled into the program, found by name: a form class's name in
/// capitals (TFORM1 for TForm1). A program registers its own with a static
/// ResourceRegistration, as the demo's build does for the layout it embeds.
#include "scanpane/export.h"

#include <optional>
#include <string>
#include <string_view>

namespace vcl {

/// Registers a stored layout under a name for as long as the program runs; declare one
/// at namespace scope.
class SCANPANE_API ResourceRegistration {
public:
    /// Registers `text` (which must outlive the program's use of it) as `name`.
    ResourceRegistration(const char* name, std::string_view text);
};

/// The layout registered as `name`, or none.
SCANPANE_API std::optional<std::string_view> FindResource(const std::string& name);

}  // namespace vcl
