// The display driver's contract on X11: on each test server, presenting onto the root,
// with a second client that reads the screen back and draws on it as another program
// would, and on a private server killed for the loss.
// gtest first: Xlib's None macro would break its headers.
#include "display_driver_contract.h"

#include <stdlib.h>

#include <memory>

#include "support/private_xvfb.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/display_driver.h"

namespace contract {
namespace {

using testsupport::Image;

class X11System final : public DriverUnderTest {
public:
    void UseFixtureServer() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        client_ = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client_->display(), nullptr);
        driver_ = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap);
    }

    void UseOwnServer() override
    {
        server_ = std::make_unique<testsupport::PrivateXvfb>("320x240x24");
        ASSERT_FALSE(server_->display().empty());
        setenv("DISPLAY", server_->display().c_str(), 1);
        driver_ = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap);
    }

    ddraw::DisplayDriver& Driver() override { return *driver_; }

    // Nothing else is on the test's server: the root shows what is presented.
    RECT ShownArea(LONG width, LONG height) override { return RECT{41, 33, 41 + width, 33 + height}; }

    std::uint32_t ShownBits() const override { return client_ ? client_->DepthMask() : 0xFFFFFFu; }
    bool ShowsOnlyPresented() const override { return true; }
    bool OffersReference() const override { return false; }

    testing::AssertionResult Shows(const RECT& area, const Image& expected) override
    {
        const int width = int(area.right - area.left);
        const int height = int(area.bottom - area.top);
        testsupport::Pixels seen;
        const bool shown = testsupport::PollUntil([&] {
            seen = client_->Read(int(area.left), int(area.top), width, height);
            return seen.values == expected.pixels;
        });
        if (shown) return testing::AssertionSuccess();
        if (seen.values.size() != expected.pixels.size())
            return testing::AssertionFailure() << "the screen was not read";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (seen.at(int(area.left) + x, int(area.top) + y) != expected.at(x, y))
                    return testing::AssertionFailure()
                           << "pixel " << area.left + x << "," << area.top + y << " shows 0x" << std::hex
                           << seen.at(int(area.left) + x, int(area.top) + y) << ", not 0x" << expected.at(x, y);
        return testing::AssertionFailure() << "the screen changed while read";
    }

    void DrawFromOutside(const RECT& rect, std::uint32_t value) override
    {
        client_->FillRoot(int(rect.left), int(rect.top), int(rect.right - rect.left), int(rect.bottom - rect.top),
                          value);
    }

    void LoseScreen() override { server_->Kill(); }

private:
    std::unique_ptr<testsupport::XClient> client_;
    std::unique_ptr<testsupport::PrivateXvfb> server_;
    std::unique_ptr<ddraw::DisplayDriver> driver_;
};

const auto kX11 = testing::Values(System{"X11", [] { return std::make_unique<X11System>(); }});

}  // namespace

SCANPANE_DISPLAY_DRIVER_CONTRACT(X11, DisplayDriverContract, kX11);
SCANPANE_DISPLAY_DRIVER_CONTRACT(X11, DisplayDriverOutsideContract, kX11);
SCANPANE_DISPLAY_DRIVER_CONTRACT(X11, DisplayDriverLossContract, kX11);

}  // namespace contract
