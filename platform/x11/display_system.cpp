/*
 * Ties the X11 window system, drawing driver and connection state to the platform's display
 * interface, keeping no state of its own and forwarding to the parts that do the work.
 */
#include "x11/display_system.h"

#include "x11/connection.h"
#include "x11/display_driver.h"
#include "x11/window_system.h"

namespace x11 {
namespace {

class X11System final : public platform::DisplaySystem {
public:
    kernel::DisplaySystem Setting() const override { return kernel::DisplaySystem::X11; }
    std::unique_ptr<vcl::WindowSystem> OpenWindowSystem() override { return vcl::OpenX11WindowSystem(); }
    ddraw::DisplayDriver& Driver() override { return ddraw::X11Driver(); }
    bool InUse() const override { return Connection::Opened(); }
};

}  // namespace

platform::DisplaySystem& System()
{
    // Built on the first call; later calls return the same object.
    static X11System system;
    return system;
}

}  // namespace x11
