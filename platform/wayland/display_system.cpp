/*
 * Hands the rest of the program one shared object through which it reaches the Wayland windows,
 * the Wayland drawing driver and the test of whether a connection was opened.
 */
#include "wayland/display_system.h"

#include "wayland/connection.h"
#include "wayland/display_driver.h"
#include "wayland/window_system.h"

namespace wayland {
namespace {

class WaylandSystem final : public platform::DisplaySystem {
public:
    kernel::DisplaySystem Setting() const override { return kernel::DisplaySystem::Wayland; }
    std::unique_ptr<vcl::WindowSystem> OpenWindowSystem() override { return vcl::OpenWaylandWindowSystem(); }
    ddraw::DisplayDriver& Driver() override { return ddraw::WaylandDriver(); }
    bool InUse() const override { return Connection::Opened(); }
};

}  // namespace

platform::DisplaySystem& System()
{
    // Built at the first call, so later callers share the same object.
    static WaylandSystem system;
    return system;
}

}  // namespace wayland
