#pragma once
// Which display system the program uses, as SCANPANE_DISPLAY asks: wayland, x11 or auto
// (the default: a Wayland compositor when one answers, else the X display). Read where
// the window system and the display driver are chosen, so both follow the same word.
#include <optional>
#include <string>

namespace kernel {

enum class DisplaySystem { Auto, Wayland, X11 };

constexpr const char* kDisplayVariable = "SCANPANE_DISPLAY";

// The setting; nothing when the variable names no system, with the reason in error.
std::optional<DisplaySystem> DisplaySetting(std::string& error);

}  // namespace kernel
