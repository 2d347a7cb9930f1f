// The display driver's contract on the virtual display: in each format a screen commonly
// has, at a pitch wider than its rows, and offering the screen as the reference. Its
// screen is its own memory; a mode change is what loses it.
// The virtual display first: Xlib's Always macro (the contract's screen images come
// with Xlib's headers) would break its header.
#include "virtual/display.h"

#include <memory>
#include <string>

#include "display_driver_contract.h"

namespace contract {
namespace {

using testsupport::Image;

class VirtualSystem final : public DriverUnderTest {
public:
    VirtualSystem(ddraw::PixelFormat format, LONG pitch, bool reference)
        : format_(format), pitch_(pitch), reference_(reference)
    {}

    void UseFixtureServer() override
    {
        display_ = std::make_unique<ddraw::VirtualDisplay>(640, 480, format_, pitch_);
        display_->OfferReference(reference_);
    }
    void UseOwnServer() override { UseFixtureServer(); }
    ddraw::DisplayDriver& Driver() override { return *display_; }

    RECT ShownArea(LONG width, LONG height) override { return RECT{123, 77, 123 + width, 77 + height}; }

    std::uint32_t ShownBits() const override
    {
        const DWORD bits = format_.bits_per_pixel;
        return bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits) - 1u;
    }
    bool ShowsOnlyPresented() const override { return true; }
    bool OffersReference() const override { return reference_; }

    testing::AssertionResult Shows(const RECT& area, const Image& expected) override
    {
        for (LONG y = area.top; y < area.bottom; ++y) {
            for (LONG x = area.left; x < area.right; ++x) {
                const std::uint32_t want = expected.at(int(x - area.left), int(y - area.top));
                const std::uint32_t got = display_->Pixel(DWORD(x), DWORD(y));
                if (got != want)
                    return testing::AssertionFailure()
                           << "pixel " << x << "," << y << " shows 0x" << std::hex << got << ", not 0x" << want;
            }
        }
        return testing::AssertionSuccess();
    }

    void DrawFromOutside(const RECT& rect, std::uint32_t value) override
    {
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) display_->SetPixel(DWORD(x), DWORD(y), value);
    }

    void LoseScreen() override { display_->ChangeMode(800, 600, format_); }

private:
    ddraw::PixelFormat format_;
    LONG pitch_;
    bool reference_;
    std::unique_ptr<ddraw::VirtualDisplay> display_;
};

System Virtual(const char* name, ddraw::PixelFormat format, LONG pitch = 0, bool reference = false)
{
    return System{name, [=] { return std::make_unique<VirtualSystem>(format, pitch, reference); }};
}

const auto kSystems =
    testing::Values(Virtual("Indexed8", ddraw::kIndexed8), Virtual("Rgb15", ddraw::kRgb15),
                    Virtual("Rgb16PaddedRows", ddraw::kRgb16, 1300), Virtual("Rgb24", ddraw::kRgb24),
                    Virtual("Rgb32", ddraw::kRgb32), Virtual("Rgb32WithReference", ddraw::kRgb32, 0, true));

}  // namespace

SCANPANE_DISPLAY_DRIVER_CONTRACT(Virtual, DisplayDriverContract, kSystems);
SCANPANE_DISPLAY_DRIVER_CONTRACT(Virtual, DisplayDriverOutsideContract, kSystems);
SCANPANE_DISPLAY_DRIVER_CONTRACT(Virtual, DisplayDriverLossContract, kSystems);

}  // namespace contract
