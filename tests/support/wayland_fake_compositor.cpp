// gtest first: Xlib's None macro (from the screen's pixel type) would break its headers.
#include <gtest/gtest.h>

#include "support/wayland_fake_compositor.h"

#include <cstdlib>
#include <filesystem>

#include "support/x_window_probe.h"

namespace testsupport {

FakeCompositor::FakeCompositor(const std::vector<std::string>& misbehaviour)
{
    char pattern[] = "/tmp/scanpane-fake-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a runtime directory for the fake compositor";
        return;
    }
    directory_ = pattern;  // mkdtemp makes it 0700, as XDG_RUNTIME_DIR must be
    setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "fake-0", 1);
    // As a fixture's: the child processes keep the Wayland variables only in a Wayland test.
    setenv("SCANPANE_WAYLAND_FILE", (directory_ + "/fake").c_str(), 1);
    unsetenv("WAYLAND_SOCKET");
    const std::string ready = directory_ + "/ready";
    ChildOptions options;
    options.arguments = {"fake-0", ready};
    options.arguments.insert(options.arguments.end(), misbehaviour.begin(), misbehaviour.end());
    process_ = std::make_unique<ChildProcess>(SCANPANE_FAKE_COMPOSITOR_PATH, std::nullopt, options);
    // The file is made once the socket listens.
    if (!PollUntil([&] { return std::filesystem::exists(ready) || !process_->Running(); }) ||
        !std::filesystem::exists(ready)) {
        ADD_FAILURE() << "the fake compositor did not start: " << process_->Stderr();
        return;
    }
    socket_ = "fake-0";
}

FakeCompositor::~FakeCompositor()
{
    process_.reset();
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
}

}  // namespace testsupport
