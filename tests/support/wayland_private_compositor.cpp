// gtest first: Xlib's None macro (from the screen's pixel type) would break its headers.
#include <gtest/gtest.h>

#include "support/wayland_private_compositor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {
namespace {

// The fixtures' own start and stop script, beside this file.
std::string Script() { return (std::filesystem::path(__FILE__).parent_path() / "wayland.sh").string(); }

}  // namespace

// Waits for the script to finish, then fills desktop_ from the files it left in the directory; a
// failed start returns before they are read.
PrivateCompositor::PrivateCompositor(const std::string& size)
{
    char pattern[] = "/tmp/scanpane-wayland-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a directory for a private compositor";
        return;
    }
    directory_ = pattern;
    const std::string command =
        "bash '" + Script() + "' start '" + directory_ + "' private weston " + size + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "private compositor did not start: " << command;
        return;
    }
    prefix_ = directory_ + "/private";
    std::ifstream(directory_ + "/private.wayland") >> desktop_.socket;
    // Takes the whole line, since >> would cut a path at its first space.
    std::getline(std::ifstream(directory_ + "/private.runtime"), desktop_.runtime);
    desktop_.compositor = "weston";
    std::ifstream(directory_ + "/private.compositor.pid") >> pid_;
}

// The constructor leaves the environment alone, so a test has to call this to reach the
// compositor. With the prefix set, UseWaylandDesktop() reads this compositor's files too.
void PrivateCompositor::Use() const
{
    setenv("SCANPANE_WAYLAND_FILE", prefix_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", desktop_.socket.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", desktop_.runtime.c_str(), 1);
}

PrivateCompositor::~PrivateCompositor()
{
    // Empty when mkdtemp failed. After a failed start it is set, so the stop script still runs and
    // the directory is still removed.
    if (directory_.empty()) return;
    const std::string command = "bash '" + Script() + "' stop '" + directory_ + "' private";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot stop the private compositor";
    std::filesystem::remove_all(directory_);
}

}  // namespace testsupport
