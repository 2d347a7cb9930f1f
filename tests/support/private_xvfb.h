#pragma once
// A short-lived Xvfb of the test's own, for a test that kills or stops its server.
#include <sys/types.h>

#include <string>

namespace testsupport {

class PrivateXvfb {
public:
    // Starts a server with the given screen ("640x480x24") and further server options
    // ("-whitepixel 255"); display() is "" when it did not start (the test has then
    // failed). With own_ipc_namespace the server runs in an IPC namespace of its own.
    explicit PrivateXvfb(const std::string& screen, bool own_ipc_namespace = false, const std::string& options = "");
    // Options alone would turn into own_ipc_namespace: pass both.
    PrivateXvfb(const std::string& screen, const char* options) = delete;
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    const std::string& display() const { return display_; }
    // The server's process (0 when it did not start).
    pid_t pid() const { return pid_; }
    // Kills the server now.
    void Kill();

private:
    std::string directory_;
    std::string display_;
    pid_t pid_ = 0;
};

}  // namespace testsupport
