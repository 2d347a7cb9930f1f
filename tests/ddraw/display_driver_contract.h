#pragma once
// What every display driver promises the display library, written once: the cases (in
// display_driver_contract_cases.cpp) drive a driver's device through a small adapter per
// system, which opens the driver on the test's server, compositor or virtual screen,
// gives it a place where what it presents is shown, reads the screen back and acts there
// as another program or a dying server would.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "ddraw/display_driver.h"
#include "support/image_on_screen.h"

namespace contract {

using kernel::BYTE;
using kernel::DWORD;
using kernel::LONG;
using kernel::RECT;

// One display driver on one screen. The cases call UseFixtureServer (or UseOwnServer for
// the loss), then Driver(), and act on the screen here.
class DriverUnderTest {
public:
    virtual ~DriverUnderTest() = default;

    // Points this process at the fixture's server and makes the driver there; fails the
    // test when there is none.
    virtual void UseFixtureServer() = 0;
    // The same on a server of the test's own, for the cases that lose it.
    virtual void UseOwnServer() = 0;
    virtual ddraw::DisplayDriver& Driver() = 0;

    // A rectangle of the screen of width x height or so where what the driver presents is
    // shown: on a system that presents only into the program's own windows, the client
    // area of one made for it. Called at most once, before the device is opened.
    virtual RECT ShownArea(LONG width, LONG height) = 0;
    // The bits of a pixel value that the screen shows (its depth).
    virtual std::uint32_t ShownBits() const = 0;
    // Whether pixels written into the memory and never presented stay off the screen.
    // Not on Wayland: the compositor may read any pixel of a buffer committed for others.
    virtual bool ShowsOnlyPresented() const = 0;
    // Whether the device offers a Reference once a frame of the area has been shown.
    virtual bool OffersReference() const = 0;

    // Until the screen shows `expected` (pixel values masked to ShownBits, row by row)
    // over area, handling what the program is sent meanwhile; a failure that says what it
    // saw when it does not by a deadline.
    virtual testing::AssertionResult Shows(const RECT& area, const testsupport::Image& expected) = 0;

    // Another program fills rect of the screen with value; drawn once this returns. Only
    // the outside cases call it.
    virtual void DrawFromOutside(const RECT& rect, std::uint32_t value) = 0;
    // Handles what the server sent the program, as the program's loop does between
    // frames: where the driver learns of a server gone only from its connection.
    virtual void Pump() {}
    // The screen goes from under the device: the test's own server killed, or the virtual
    // screen given another mode.
    virtual void LoseScreen() = 0;
};

// Which system, and the adapter for it.
struct System {
    const char* name;
    std::function<std::unique_ptr<DriverUnderTest>()> make;
    friend void PrintTo(const System& s, std::ostream* out) { *out << s.name; }
};

// The cases every system runs, on the fixture's screen.
class DisplayDriverContract : public testing::TestWithParam<System> {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device opened on the driver, with its primary memory.
    void OpenDevice();
    // The shown area (made at the first call) and, once it is, the image it should show.
    const RECT& Area();
    // One lock of rect on the device: fetched, noise of seed written over each part (and
    // into expected_ where inside the area), the parts presented.
    void Frame(const RECT& rect, const std::vector<RECT>& parts, std::uint32_t seed);
    // A frame of noise over the whole area, waited for on the screen.
    void ShowBackground(std::uint32_t seed);
    // The memory's pixel value, masked to the bits the screen shows.
    std::uint32_t MemoryPixel(LONG x, LONG y);
    void WritePixel(LONG x, LONG y, std::uint32_t value);
    // What the memory (or another screen-shaped one) holds of the area.
    testsupport::Image ImageOf(const BYTE* memory);
    std::uint32_t NoiseAt(LONG x, LONG y, std::uint32_t seed) const;

    std::unique_ptr<DriverUnderTest> sut_;
    std::unique_ptr<ddraw::DisplayDevice> device_;
    RECT area_{};
    testsupport::Image expected_;  // what the area should show, once a background was
};

// The cases where another program draws on the screen: registered where one can (not on
// Wayland, where nobody but the program draws into its windows).
class DisplayDriverOutsideContract : public DisplayDriverContract {};

// The cases that lose the screen: run on a server of the test's own.
class DisplayDriverLossContract : public DisplayDriverContract {
protected:
    void SetUp() override;
};

// Instantiates one suite for a system's adapters (a generator of System values); each
// file of adapters does so once for each suite the system can run.
#define SCANPANE_DISPLAY_DRIVER_CONTRACT(prefix, suite, systems) \
    INSTANTIATE_TEST_SUITE_P(prefix, suite, systems, [](const auto& info) { return std::string(info.param.name); })

}  // namespace contract
