/*
 * Checks how DirectDrawCreate picks a driver, opens a device on it and cleans up when something
 * fails. The driver is the X11 one unless an ActiveDriverScope has installed another, and scopes
 * nest. Most tests install a virtual display, make one or more calls, then compare its record, its
 * open devices and its live objects. On failure the caller's pointer must be null and no device
 * may stay open.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "virtual/display.h"
#include "x11/display_driver.h"

using namespace kernel;
using namespace ddraw;

namespace {

using ddraw::ActiveDriver;
using ddraw::ActiveDriverScope;
using ddraw::VirtualDisplay;

// A driver whose open fails, handing out a device all the same.
class FailingDriver final : public ddraw::DisplayDriver {
public:
    std::string Name() const override { return "failing"; }
    // Sets device and still reports an error, the awkward case for a caller: returning early on
    // the code alone would be wrong if the device were then kept. The inner result is ignored
    // because the test counts the open devices itself.
    HRESULT Open(std::unique_ptr<ddraw::DisplayDevice>& device) override
    {
        display.Open(device);
        return DDERR_NODIRECTDRAWHW;
    }
    // Outlives the device it hands out, so the test can ask it afterwards whether that device was
    // closed.
    VirtualDisplay display;
};

// Starts the out pointer at a non-null value, so a later null shows that the call wrote it.
IDirectDraw* const kNotWritten = reinterpret_cast<IDirectDraw*>(std::uintptr_t{0x5a5a5a5a});

TEST(ActiveDriverTest, IsTheX11DriverUnlessAScopeInstallsAnother)
{
    EXPECT_EQ(&ActiveDriver(), &ddraw::X11Driver());
    VirtualDisplay outer_display;
    {
        ActiveDriverScope outer(outer_display);
        EXPECT_EQ(&ActiveDriver(), &outer_display);
        {
            VirtualDisplay inner_display;
            // Declared after its display, so the scope ends first and the display is never left
            // installed after its own destruction. Ending it must bring back the outer display,
            // not the X11 driver.
            ActiveDriverScope inner(inner_display);
            EXPECT_EQ(&ActiveDriver(), &inner_display);
        }
        EXPECT_EQ(&ActiveDriver(), &outer_display);
    }
    EXPECT_EQ(&ActiveDriver(), &ddraw::X11Driver());
}

TEST(DirectDrawCreateTest, WithoutAScopeOpensTheX11DriverWhichNeedsADisplay)
{
    // An X11 client with no display name takes it from this variable; removing it makes the open
    // fail even on a machine with a running X server.
    unsetenv("DISPLAY");
    IDirectDraw* object = kNotWritten;
    EXPECT_NE(DirectDrawCreate(nullptr, &object, nullptr), DD_OK);
    EXPECT_EQ(object, nullptr);
}

TEST(DirectDrawCreateTest, OpensADeviceOnTheActiveDriverAndRecordsTheCall)
{
    VirtualDisplay display;
    ActiveDriverScope scope(display);
    IDirectDraw* object = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &object, nullptr), DD_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(display.OpenDevices(), 1);
    EXPECT_EQ(display.LiveObjects("DirectDraw"), 1);

    ASSERT_EQ(display.Calls().size(), 1u);
    const ddraw::Call& call = display.Calls()[0];
    EXPECT_EQ(call.method, "DirectDrawCreate");
    EXPECT_EQ(call.object, "");
    EXPECT_EQ(call.args, (std::vector<std::uintptr_t>{0, reinterpret_cast<std::uintptr_t>(&object), 0}));

    // Zero is the remaining reference count: the last release must also close the device and leave
    // no live object.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(display.OpenDevices(), 0);
    EXPECT_EQ(display.LiveObjects(), 0);
}

TEST(DirectDrawCreateTest, RefusesDriverIdentifiersOuterObjectsAndANullResultPointer)
{
    VirtualDisplay display;
    ActiveDriverScope scope(display);
    int some_guid = 0;
    // The integer is no real GUID or COM object; its address serves as a non-null argument that
    // must be refused and recorded unchanged.
    auto* guid = reinterpret_cast<GUID*>(&some_guid);
    auto* outer = reinterpret_cast<IUnknown*>(&some_guid);

    IDirectDraw* object = kNotWritten;
    EXPECT_EQ(DirectDrawCreate(guid, &object, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(object, nullptr);
    // Set again because the first refusal left null here, which would hide a second call that
    // wrote nothing.
    object = kNotWritten;
    EXPECT_EQ(DirectDrawCreate(nullptr, &object, outer), DDERR_INVALIDPARAMS);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);

    // Each was seen by the driver, but none opened a device.
    EXPECT_EQ(display.CallNames(), (std::vector<std::string>(3, "DirectDrawCreate")));
    EXPECT_EQ(display.Calls()[0].args[0], reinterpret_cast<std::uintptr_t>(guid));
    EXPECT_EQ(display.Calls()[1].args[2], reinterpret_cast<std::uintptr_t>(outer));
    EXPECT_EQ(display.LiveObjects(), 0);
    EXPECT_EQ(display.OpenDevices(), 0);
}

TEST(DirectDrawCreateTest, ADriverFailureIsReturnedAndAnyDeviceItGaveIsClosed)
{
    FailingDriver driver;
    ActiveDriverScope scope(driver);
    IDirectDraw* object = kNotWritten;
    EXPECT_EQ(DirectDrawCreate(nullptr, &object, nullptr), DDERR_NODIRECTDRAWHW);
    EXPECT_EQ(object, nullptr);
    // The driver did open a device before it failed, so zero here means DirectDrawCreate closed
    // it.
    EXPECT_EQ(driver.display.OpenDevices(), 0);
    EXPECT_EQ(driver.display.LiveObjects(), 0);
}

TEST(DirectDrawCreateTest, ADriverWithoutADisplayObjectSucceedsWithANullObject)
{
    VirtualDisplay display;
    ActiveDriverScope scope(display);
    // A success code therefore does not promise an object: callers have to test the pointer too.
    display.ScriptNullObject();

    IDirectDraw* object = kNotWritten;
    EXPECT_EQ(DirectDrawCreate(nullptr, &object, nullptr), DD_OK);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(display.OpenDevices(), 0);

    // Scripted once: the next create has its object.
    ASSERT_EQ(DirectDrawCreate(nullptr, &object, nullptr), DD_OK);
    ASSERT_NE(object, nullptr);
    object->Release();
}

TEST(DirectDrawCreateTest, AScriptedFailureIsReturnedBeforeAnythingOpens)
{
    VirtualDisplay display;
    ActiveDriverScope scope(display);
    // The scripted code comes back with the call recorded but no device opened, unlike
    // FailingDriver, where a device exists by the time of the failure.
    display.Script("DirectDrawCreate", DDERR_OUTOFMEMORY);

    IDirectDraw* object = kNotWritten;
    EXPECT_EQ(DirectDrawCreate(nullptr, &object, nullptr), DDERR_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(display.OpenDevices(), 0);
    EXPECT_EQ(display.CallNames(), (std::vector<std::string>{"DirectDrawCreate"}));
}

}  // namespace
