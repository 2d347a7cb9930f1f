#pragma once
// A short-lived Wayland compositor of the test's own (weston headless, without X), for a
// test that kills it or needs it beside an X server of its own.
#include <sys/types.h>

#include <string>

#include "support/wayland_desktop.h"

namespace testsupport {

class PrivateCompositor {
public:
    // size: "1280x1024". desktop().socket is "" when it did not start (the test has then
    // failed).
    explicit PrivateCompositor(const std::string& size = "1280x1024");
    ~PrivateCompositor();
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    const WaylandDesktop& desktop() const { return desktop_; }
    // Points this process (and the children it starts) at the compositor, as the
    // fixtures' tests are pointed at theirs.
    void Use() const;
    // The compositor's process (0 when it did not start).
    pid_t pid() const { return pid_; }

private:
    std::string directory_;
    std::string prefix_;  // of its files, as SCANPANE_WAYLAND_FILE names a fixture's
    WaylandDesktop desktop_;
    pid_t pid_ = 0;
};

}  // namespace testsupport
