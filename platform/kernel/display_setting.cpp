/*
 * Turns the display variable's text into one of three choices by exact, case-sensitive comparison:
 * unset or empty counts as auto, while "X11" in capitals yields nothing and fills error.
 */
#include "kernel/display_setting.h"

#include <cstdlib>
#include <cstring>

namespace kernel {

std::optional<DisplaySystem> DisplaySetting(std::string& error)
{
    const char* value = std::getenv(kDisplayVariable);
    if (value == nullptr || value[0] == '\0' || std::strcmp(value, "auto") == 0) return DisplaySystem::Auto;
    if (std::strcmp(value, "wayland") == 0) return DisplaySystem::Wayland;
    if (std::strcmp(value, "x11") == 0) return DisplaySystem::X11;
    error = std::string(kDisplayVariable) + " must be wayland, x11 or auto, not \"" + value + "\"";
    return std::nullopt;
}

}  // namespace kernel
