#pragma once
// What every window system promises its forms, written once: the cases (in
// window_system_contract_cases.cpp) drive a window system through a small adapter per
// system, which opens it on the test's server or compositor and acts there as the user,
// a window manager or a dying server would.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scanpane/vcl/window_system.h"

namespace contract {

using kernel::Integer;

// A form window's client as the cases see it: what it was told, in order.
struct RecordingClient : vcl::FormWindowClient {
    std::vector<std::pair<Integer, Integer>> resizes;
    int close_requests = 0;
    void WindowResized(Integer width, Integer height) override { resizes.emplace_back(width, height); }
    void WindowCloseRequested() override { ++close_requests; }
};

// A form window's entry in the registry the display driver reads.
struct Entry {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    bool viewable = false;
    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& e, std::ostream* out)
    {
        *out << e.width << "x" << e.height << "+" << e.x << "+" << e.y << (e.viewable ? " viewable" : " hidden");
    }
};

// One window system on one server. The cases call Open (or OpenOwnServer first), then
// make forms through the window system and act on them here.
class SystemUnderTest {
public:
    virtual ~SystemUnderTest() = default;

    // Points this process at the fixture's server; fails the test when there is none.
    virtual void UseFixtureServer() = 0;
    // Starts a server of the test's own and points this process at it, for the cases
    // that kill it; fails the test when it cannot.
    virtual void UseOwnServer() = 0;
    // The window system on the server this process is pointed at.
    virtual std::unique_ptr<vcl::WindowSystem> Open() = 0;
    // Called once for each form window made, before anything else is done with it.
    virtual void Made(kernel::HWND window) = 0;
    // Its registry entry; nothing when it has none.
    virtual std::optional<Entry> EntryOf(kernel::HWND window) const = 0;
    // Kills the test's own server.
    virtual void KillOwnServer() = 0;
    // What EDisplayLost says once the test's own server is gone.
    virtual std::string LostMessage() const = 0;

    // What the user does from outside, where the system lets a test do it (only the
    // outside cases call these). The window is found by its caption.
    // Whether a window of the program's with that title is on the screen.
    virtual bool Seen(const std::string& caption) = 0;
    // The client area's size as the user sees it (in buffer pixels).
    virtual std::optional<std::pair<int, int>> SeenSize(const std::string& caption) = 0;
    // Resizes the window's client area, in the server's pixels, as the user would.
    virtual void ResizeFromOutside(const std::string& caption, int width, int height) = 0;
    // Asks the window to close, as the user does with its close button; sent to the
    // program once this returns. Called from any thread.
    virtual void RequestClose(const std::string& caption) = 0;
    // An event for the program (a close request) read into the client's queue without
    // being handled: nothing is left on the socket to wake a poll. False when it
    // never came.
    virtual bool QueueCloseUnread(const std::string& caption) = 0;
};

// Which system, and the adapter for it.
struct System {
    const char* name;
    std::function<std::unique_ptr<SystemUnderTest>()> make;
    friend void PrintTo(const System& s, std::ostream* out) { *out << s.name; }
};

// The cases every system runs, with nothing done from outside but quit signals.
class WindowSystemContract : public testing::TestWithParam<System> {
protected:
    void SetUp() override;
    void TearDown() override;
    // The window system on the fixture's server, with quit signals at their defaults.
    void OpenOnFixtureServer();

    // A new form window, reporting to client, placed and captioned, not shown.
    std::unique_ptr<vcl::FormWindow> Form(RecordingClient& client, Integer left, Integer top, Integer width,
                                          Integer height, const std::string& caption);
    // Form, shown, once the system says it is viewable.
    std::unique_ptr<vcl::FormWindow> ShownForm(RecordingClient& client, Integer left, Integer top, Integer width,
                                               Integer height, const std::string& caption);
    // Handles what is pending, over and over, until condition holds.
    bool PumpUntil(const std::function<bool()>& condition);

    std::unique_ptr<SystemUnderTest> sut_;
    std::unique_ptr<vcl::WindowSystem> ws_;
};

// The cases that need the user's hand on the window: resizing it, closing it, reading
// its title. Registered only where the server lets a test do that.
class WindowSystemOutsideContract : public WindowSystemContract {
protected:
    // A close request sent after everything else: once it arrives, all events the
    // server had for the window before it have been handled.
    void HandleEverythingSentSoFar(const std::string& caption, RecordingClient& client);
};

// The cases that kill the server: run on one of the test's own.
class WindowSystemLossContract : public WindowSystemContract {};

// Instantiates the suites for one system; each file of adapters does so once.
#define SCANPANE_WINDOW_SYSTEM_CONTRACT(prefix, system)                                      \
    INSTANTIATE_TEST_SUITE_P(prefix, WindowSystemContract, testing::Values(system),          \
                             [](const auto& info) { return std::string(info.param.name); }); \
    INSTANTIATE_TEST_SUITE_P(prefix, WindowSystemOutsideContract, testing::Values(system),   \
                             [](const auto& info) { return std::string(info.param.name); }); \
    INSTANTIATE_TEST_SUITE_P(prefix, WindowSystemLossContract, testing::Values(system),      \
                             [](const auto& info) { return std::string(info.param.name); })

}  // namespace contract
