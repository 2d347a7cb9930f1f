// The display driver's contract on Wayland: on each test compositor, presenting into a
// shown form's client area (the driver draws only into the program's own surfaces), read
// back from the compositor's screenshot wherever it placed the form, and on a private
// weston killed for the loss.
#include "display_driver_contract.h"

#include <signal.h>

#include <chrono>
#include <memory>

#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"
#include "support/wayland_desktop.h"
#include "support/wayland_private_compositor.h"
#include "support/x_window_probe.h"
#include "wayland/connection.h"
#include "wayland/display_driver.h"
#include "wayland/window_system.h"

namespace contract {
namespace {

using namespace std::chrono_literals;
using testsupport::Image;
using testsupport::PollUntil;

class WaylandSystem final : public DriverUnderTest {
public:
    ~WaylandSystem() override
    {
        scope_.reset();
        app_.reset();
    }

    void UseFixtureServer() override
    {
        desktop_ = testsupport::UseWaylandDesktop();
        ASSERT_FALSE(desktop_.socket.empty());
        // Tiled, the form would take the tile's size; it floats at its own.
        if (desktop_.sway()) {
            testsupport::SwayMsg(desktop_, "'for_window [title=\"^Driver contract$\"] floating enable'");
            testsupport::SwayMsg(desktop_, "'for_window [title=\"^Driver contract$\"] border none'");
        }
        driver_ = ddraw::MakeWaylandDriver();
    }

    void UseOwnServer() override
    {
        own_ = std::make_unique<testsupport::PrivateCompositor>();
        ASSERT_FALSE(own_->desktop().socket.empty());
        own_->Use();
        desktop_ = own_->desktop();
        driver_ = ddraw::MakeWaylandDriver();
    }

    ddraw::DisplayDriver& Driver() override { return *driver_; }

    // A form shown by the window system: its client area, where the program says it is.
    RECT ShownArea(LONG width, LONG height) override
    {
        // The window system's quit signals ask the form to close; a test's own end is plain.
        signal(SIGTERM, SIG_DFL);
        auto system = vcl::OpenWaylandWindowSystem();
        if (system == nullptr) {
            ADD_FAILURE() << "no Wayland window system";
            return RECT{};
        }
        app_ = std::make_unique<vcl::TApplication>(std::move(system));
        scope_ = std::make_unique<vcl::ApplicationScope>(app_.get());
        app_->CreateForm(form_);
        form_->SetBounds(200, 150, kernel::Integer(width), kernel::Integer(height));
        form_->SetCaption("Driver contract");
        form_->Show();
        if (!PollUntil(
                [&] {
                    app_->ProcessMessages();
                    return form_->WindowViewable();
                },
                30s))
            ADD_FAILURE() << "the compositor never configured the form";
        const kernel::POINT origin = form_->ClientOrigin();
        return RECT{origin.x, origin.y, origin.x + form_->ClientWidth(), origin.y + form_->ClientHeight()};
    }

    // The default format, xrgb8888: its pixel is the screenshot's 0xRRGGBB.
    std::uint32_t ShownBits() const override { return 0xFFFFFFu; }
    bool ShowsOnlyPresented() const override { return false; }
    bool OffersReference() const override { return true; }

    testing::AssertionResult Shows(const RECT&, const Image& expected) override
    {
        if (PollUntil(
                [&] {
                    if (app_) app_->ProcessMessages();
                    return testsupport::Shows(testsupport::WaylandScreenshot(desktop_), expected);
                },
                30s))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the compositor does not show the area's image anywhere";
    }

    void DrawFromOutside(const RECT&, std::uint32_t) override { ADD_FAILURE() << "nobody else draws on Wayland"; }

    // Nothing of a device without windows reads the socket: the loop's wait does.
    void Pump() override
    {
        if (const auto connection = wayland::Connection::Shared(); connection != nullptr) connection->Wait(0);
    }

    void LoseScreen() override { kill(own_->pid(), SIGKILL); }

private:
    testsupport::WaylandDesktop desktop_;
    std::unique_ptr<testsupport::PrivateCompositor> own_;
    std::unique_ptr<ddraw::DisplayDriver> driver_;
    std::unique_ptr<vcl::TApplication> app_;
    std::unique_ptr<vcl::ApplicationScope> scope_;
    vcl::TForm* form_ = nullptr;
};

const auto kWayland = testing::Values(System{"Wayland", [] { return std::make_unique<WaylandSystem>(); }});

}  // namespace

SCANPANE_DISPLAY_DRIVER_CONTRACT(Wayland, DisplayDriverContract, kWayland);
SCANPANE_DISPLAY_DRIVER_CONTRACT(Wayland, DisplayDriverLossContract, kWayland);

}  // namespace contract
