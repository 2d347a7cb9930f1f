/*
 * Runs a shell script to start and stop an X server whose files live in a fresh directory under
 * /tmp. The constructor makes the directory, runs the script's start and reads the display name
 * and process ID from the files left there; the destructor runs its stop and removes the
 * directory. An empty directory_ means there is nothing to stop.
 */
#include "support/private_xvfb.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {
namespace {

// The fixtures' own start and stop script, beside this file.
std::string Script() { return (std::filesystem::path(__FILE__).parent_path() / "xvfb.sh").string(); }

}  // namespace

PrivateXvfb::PrivateXvfb(const std::string& screen, bool own_ipc_namespace, const std::string& options)
{
    char pattern[] = "/tmp/scanpane-xvfb-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a directory for a private Xvfb";
        return;
    }
    directory_ = pattern;
    const std::string command = std::string(own_ipc_namespace ? "XVFB_OWN_IPC_NAMESPACE=1 " : "") + "bash '" +
                                Script() + "' start '" + directory_ + "' private -screen 0 " + screen + " " + options +
                                " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "private Xvfb did not start: " << command;
        // directory_ stays set, so the destructor still runs the script's stop and removes what
        // the failed start left.
        return;
    }
    std::ifstream in(directory_ + "/private.display");
    in >> display_;
    std::ifstream pid(directory_ + "/private.pid");
    pid >> pid_;
}

PrivateXvfb::~PrivateXvfb()
{
    Kill();
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
}

void PrivateXvfb::Kill()
{
    if (directory_.empty()) return;
    const std::string command = "bash '" + Script() + "' stop '" + directory_ + "' private";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot stop the private Xvfb";
}

}  // namespace testsupport
