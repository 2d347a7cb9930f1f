#pragma once
// A display system: one backend with everything of it (its connection, its window
// system, its display driver and the registry of the program's windows that those two
// share through the connection). The table in display_system_table.cpp knows every one the
// build has and chooses among them; nothing else names a backend.
#include <memory>

#include "ddraw/display_driver.h"
#include "kernel/display_setting.h"
#include "scanpane/vcl/window_system.h"

namespace platform {

class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;

    // The word SCANPANE_DISPLAY names it by.
    virtual kernel::DisplaySystem Setting() const = 0;
    // A window system on its display, or null where its server or compositor cannot be
    // reached.
    virtual std::unique_ptr<vcl::WindowSystem> OpenWindowSystem() = 0;
    // The driver the display library opens on it.
    virtual ddraw::DisplayDriver& Driver() = 0;
    // Whether the program is on it already: a window system of its holds its connection.
    virtual bool InUse() const = 0;
};

}  // namespace platform
