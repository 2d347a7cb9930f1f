#pragma once
// The private Xvfb a test runs against, started by a CTest fixture.
#include <sys/types.h>

#include <string>

namespace testsupport {

// The display name (":N") of this test's server, read from the file that the fixture
// wrote (SCANPANE_XVFB_DISPLAY_FILE); also makes it this process's DISPLAY, and removes
// WAYLAND_DISPLAY, WAYLAND_SOCKET and XDG_RUNTIME_DIR so that no Wayland compositor is
// found instead.
// Fails the calling test (and returns "") when there is none.
std::string UseXvfbDisplay();

// The process of this test's server (from the fixture's pid file beside the display
// file); 0 when unknown.
pid_t XvfbServerPid();

}  // namespace testsupport
