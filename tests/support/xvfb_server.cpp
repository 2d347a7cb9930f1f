#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace testsupport {

std::string UseXvfbDisplay()
{
    const char* file = std::getenv("SCANPANE_XVFB_DISPLAY_FILE");
    if (file == nullptr) {
        ADD_FAILURE() << "SCANPANE_XVFB_DISPLAY_FILE is not set: run this test through ctest";
        return "";
    }
    std::ifstream in(file);
    std::string name;
    if (!(in >> name)) {
        ADD_FAILURE() << "no display name in " << file << ": did the Xvfb fixture start?";
        return "";
    }
    setenv("DISPLAY", name.c_str(), 1);
    // A developer's Wayland session is found neither by this test nor by its programs.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("XDG_RUNTIME_DIR");  // where wayland-0 would be looked for
    return name;
}

pid_t XvfbServerPid()
{
    const char* file = std::getenv("SCANPANE_XVFB_DISPLAY_FILE");
    if (file == nullptr) return 0;
    std::string path = file;
    const auto dot = path.rfind(".display");
    if (dot == std::string::npos) return 0;
    std::ifstream in(path.substr(0, dot) + ".pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

}  // namespace testsupport
