#pragma once
// A program started by a test as a child process: standard input and output on
// /dev/null, standard error captured. A child still running when the object
// goes is killed and reaped, so a failing test leaves no process behind.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How a child ended: its exit code, or the signal that killed it.
struct ChildExit {
    int code = -1;    // -1 when killed by a signal
    int signal = 0;   // 0 when it exited
    bool operator==(const ChildExit&) const = default;
};
std::string Describe(const ChildExit& exit);

class ChildProcess {
public:
    // Starts program with the arguments and this process's environment, DISPLAY replaced
    // by display or removed when there is none. Fails the calling test when it cannot start.
    ChildProcess(const std::string& program, const std::optional<std::string>& display,
                 const std::vector<std::string>& arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Everything the child wrote to standard error so far.
    const std::string& Stderr();
    // True until the child has ended (and has been reaped).
    bool Running();
    // Waits at most timeout for the child to end; nothing when it is still running.
    // Once it has ended, its standard error has been read to the end.
    std::optional<ChildExit> WaitExit(std::chrono::milliseconds timeout);
    // Kills the child (SIGKILL) if it still runs, and reaps it.
    void Kill();

private:
    void Drain();
    bool Reap(bool block);

    pid_t pid_ = -1;
    int stderr_fd_ = -1;
    std::string stderr_;
    std::optional<ChildExit> exit_;
};

}  // namespace testsupport
