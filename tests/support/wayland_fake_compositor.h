#pragma once
// The fake compositor (tests/support/tools/fake_compositor.cpp) as a test's own: started
// on a socket and runtime directory of its own, told what to misbehave with, killed with
// the object.
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace testsupport {

class FakeCompositor {
public:
    // misbehaviour: the program's options ("--configure", "100x100", ...). Points this
    // process (and the children it starts) at the compositor: WAYLAND_DISPLAY and
    // XDG_RUNTIME_DIR and SCANPANE_WAYLAND_FILE set, WAYLAND_SOCKET removed. socket() is
    // "" when it did not start (the test has then failed).
    explicit FakeCompositor(const std::vector<std::string>& misbehaviour = {});
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    const std::string& socket() const { return socket_; }
    // What the compositor said so far: a line for each size a toplevel's buffer took.
    const std::string& Said() { return process_->Stderr(); }

private:
    std::string directory_;
    std::string socket_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
