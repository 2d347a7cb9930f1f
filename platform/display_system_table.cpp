// The one place that knows the display systems built in and chooses among them, for the
// class library (the window system a program gets when it names none) and the display
// library (the driver DirectDrawCreate opens), both as SCANPANE_DISPLAY says: with auto
// (the default) a Wayland compositor when one answers, else the X display; with neither
// (or the one asked for out of reach) no display at all (headless), and the display
// library then cannot open one. A system the build lacks is simply not in the table.
#include "display_systems.h"

#include <iterator>

#include "display_systems_built.h"
#include "scanpane/vcl/exception.h"
#include "virtual/window_system.h"

namespace platform {
namespace {

// As the build lists them (display_systems_built.h): in the order auto tries them; the
// last one drives the display when none is in use.
DisplaySystem* const kSystems[] = {SCANPANE_DISPLAY_SYSTEMS};

}  // namespace
}  // namespace platform

namespace vcl {

std::unique_ptr<WindowSystem> OpenDefaultWindowSystem()
{
    std::string error;
    const std::optional<kernel::DisplaySystem> setting = kernel::DisplaySetting(error);
    if (!setting) throw EExternalException(error);
    for (platform::DisplaySystem* system : platform::kSystems)
        if (*setting == kernel::DisplaySystem::Auto || *setting == system->Setting())
            if (std::unique_ptr<WindowSystem> opened = system->OpenWindowSystem()) return opened;
    return MakeHeadlessWindowSystem();
}

}  // namespace vcl

namespace ddraw {

// The driver of the display the program's window system opened; a system asked for by
// name is driven even where it cannot be reached, so that its driver fails to open.
DisplayDriver& DefaultDriver()
{
    std::string error;
    const std::optional<kernel::DisplaySystem> setting = kernel::DisplaySetting(error);
    for (platform::DisplaySystem* system : platform::kSystems)
        if (system->InUse() || (setting && *setting == system->Setting())) return system->Driver();
    return std::prev(std::end(platform::kSystems))[0]->Driver();
}

}  // namespace ddraw
