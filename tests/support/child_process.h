#pragma once
// A program started by a test as a child process: its arguments, standard input and
// output on /dev/null, standard error captured, no other descriptor, the quit signals
// (SIGINT, SIGTERM, SIGHUP) at their defaults. A child still running when the object goes is killed and
// reaped, so a failing test leaves no process behind.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A hostile start, as a shell or a service manager may give one.
struct ChildOptions {
    std::vector<int> closed;             // of 0, 1 and 2: the child starts with them closed
    std::vector<int> ignored_signals;    // the child starts with them ignored (nohup)
    std::vector<std::string> arguments;  // after the program's name
};

// How a child ended: its exit code, or the signal that killed it.
struct ChildExit {
    int code = -1;   // -1 when killed by a signal
    int signal = 0;  // 0 when it exited
    bool operator==(const ChildExit&) const = default;
};
std::string Describe(const ChildExit& exit);

class ChildProcess {
public:
    // Starts program with this process's environment, DISPLAY replaced by display or
    // removed when there is none. Fails the calling test when it cannot start.
    ChildProcess(const std::string& program, const std::optional<std::string>& display,
                 const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Everything the child wrote to standard error so far ("" when it has none).
    const std::string& Stderr();
    // Waits at most timeout for text to appear in the child's standard error; false when
    // it has not (the child ended, or the time passed).
    bool WaitStderr(const std::string& text, std::chrono::milliseconds timeout);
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
