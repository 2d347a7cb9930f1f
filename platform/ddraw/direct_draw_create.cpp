// DirectDrawCreate and the choice of the driver it opens.
#include <new>

#include "ddraw/direct_draw_object.h"
#include "ddraw/failure_note.h"
#include "ddraw/ref_counted.h"

namespace ddraw {
namespace {

// Not owned: whoever opens a scope keeps the driver alive until that scope ends. Null leaves the
// choice to DefaultDriver(), asked again on each call.
DisplayDriver* installed_driver = nullptr;

}  // namespace

DisplayDriver& ActiveDriver() { return installed_driver != nullptr ? *installed_driver : DefaultDriver(); }

ActiveDriverScope::ActiveDriverScope(DisplayDriver& driver) : previous_(installed_driver)
{
    installed_driver = &driver;
}

// Puts back what its own constructor found, so nested scopes must end innermost first: with A and
// then B installed over null, ending B restores A and ending A restores null.
ActiveDriverScope::~ActiveDriverScope() { installed_driver = previous_; }

HRESULT DirectDrawCreate(GUID* driver_id, IDirectDraw** object, IUnknown* outer)
{
    ddraw::ClearFailureNote();
    ddraw::DisplayDriver& driver = ddraw::ActiveDriver();
    ddraw::Call call;
    call.method = "DirectDrawCreate";
    call.args = {ddraw::Address(driver_id), ddraw::Address(object), ddraw::Address(outer)};
    if (const HRESULT result = driver.Intercept(call); result != DD_OK) {
        if (object != nullptr) {
            *object = nullptr;
        }
        return result;
    }
    if (object == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *object = nullptr;
    if (driver_id != nullptr || outer != nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    std::unique_ptr<ddraw::DisplayDevice> device;
    if (const HRESULT result = driver.Open(device); result != DD_OK) {
        return result;
    }
    // Success with *object still null: a caller has to test the pointer as well as the result.
    if (device == nullptr) {
        return DD_OK;  // the driver has no display object to give
    }
    auto* made = new (std::nothrow) ddraw::DirectDrawObject(std::move(device), driver.ScreenLocks());
    // The constructor never ran, so the local pointer still owns the device and destroys it on
    // return.
    if (made == nullptr) {
        return DDERR_OUTOFMEMORY;
    }
    *object = made;
    return DD_OK;
}

}  // namespace ddraw
