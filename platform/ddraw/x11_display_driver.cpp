// Placeholder until the X11 driver lands: it opens no display.
#include "ddraw/x11_display_driver.h"

namespace ddraw {
namespace {

class X11DisplayDriver final : public DisplayDriver {
public:
    std::string Name() const override { return "x11"; }
    HRESULT Open(std::unique_ptr<DisplayDevice>& device) override
    {
        device.reset();
        return DDERR_NODIRECTDRAWHW;
    }
};

}  // namespace

DisplayDriver& X11Driver()
{
    static X11DisplayDriver driver;
    return driver;
}

}  // namespace ddraw
