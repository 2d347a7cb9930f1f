#pragma once
// The private Xvfb a test runs against, started by a CTest fixture.
#include <string>

namespace testsupport {

// The display name (":N") of this test's server, read from the file that the fixture
// wrote (SCANPANE_XVFB_DISPLAY_FILE); also makes it this process's DISPLAY. Fails the
// calling test (and returns "") when there is none.
std::string UseXvfbDisplay();

// The server's name in the fixture list (depth8, depth24, noshm24...), from the file name.
std::string XvfbServerName();

}  // namespace testsupport
