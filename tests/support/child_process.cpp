/*
 * Starts a program with a controlled environment, descriptors and signal state, then collects its
 * stderr and its exit. The constructor leaves a pid and the non-blocking read end of a pipe; every
 * later call works on those two. One helper moves pipe output into a string, another asks waitpid
 * and stores the result, and the waiting calls alternate between them until a deadline.
 * Destruction kills and reaps a child that still runs.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

std::string Describe(const ChildExit& exit)
{
    if (exit.signal != 0) return "killed by signal " + std::to_string(exit.signal);
    return "exit code " + std::to_string(exit.code);
}

namespace {

bool Has(const std::vector<int>& list, int item) { return std::find(list.begin(), list.end(), item) != list.end(); }

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::optional<std::string>& display,
                           const ChildOptions& options)
{
    // The child's environment: ours, with DISPLAY as asked. Outside the Wayland tests
    // (which name their compositor in SCANPANE_WAYLAND_FILE) a developer's Wayland
    // session is kept from it, so that it finds the test's X server or nothing.
    const bool wayland_test = std::getenv("SCANPANE_WAYLAND_FILE") != nullptr;
    std::vector<std::string> variables;
    // The inherited DISPLAY is dropped even when none is asked for, so an empty optional means a
    // child with no DISPLAY at all.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) == 0) continue;
        if (!wayland_test &&
            (std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) == 0 || std::strncmp(*entry, "WAYLAND_SOCKET=", 15) == 0 ||
             std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) == 0))
            continue;
        variables.emplace_back(*entry);
    }
    if (display) variables.push_back("DISPLAY=" + *display);
    // These pointers lead into the strings of variables, which must not grow or change from here
    // until the spawn.
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (Has(options.closed, 0)) posix_spawn_file_actions_addclose(&actions, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (Has(options.closed, 1)) posix_spawn_file_actions_addclose(&actions, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // dup2 clears close-on-exec on the copy; the pipe's own ends close at exec.
    if (Has(options.closed, 2)) posix_spawn_file_actions_addclose(&actions, 2);
    else posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Nothing else of the test runner's (ctest leaves its log open): the child has only
    // the descriptors a terminal's program would.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Whatever the test runner ignores or blocks, the child starts as a terminal's would.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal listed in ignored_signals stays out of this set, since resetting it to its default
    // would undo the ignoring set up below.
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        if (!Has(options.ignored_signals, number)) sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // An ignored signal stays ignored across exec: ignored here for the spawn.
    std::vector<std::pair<int, struct sigaction>> restore;
    // This changes the disposition of the whole test process, so the previous actions are kept and
    // put back right after the spawn, whether it succeeded or not.
    for (int number : options.ignored_signals) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        if (sigaction(number, &ignore, &previous) == 0) restore.emplace_back(number, previous);
    }

    std::vector<std::string> words{program};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    for (const auto& [number, previous] : restore) sigaction(number, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end: while it is open, read never reports end of file and
    // Drain could not see that the child's output is complete.
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        return;
    }
    pid_ = pid;
    stderr_fd_ = fds[0];
    fcntl(stderr_fd_, F_SETFL, fcntl(stderr_fd_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    Kill();
    if (stderr_fd_ >= 0) close(stderr_fd_);
}

// Takes what the pipe holds now without waiting. At end of file it closes the descriptor and sets
// it to -1, which the waiting methods read as no more output to come.
void ChildProcess::Drain()
{
    while (stderr_fd_ >= 0) {
        char buffer[4096];
        const ssize_t count = read(stderr_fd_, buffer, sizeof buffer);
        if (count > 0) {
            stderr_.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            close(stderr_fd_);
            stderr_fd_ = -1;
        } else if (errno != EINTR) {
            return;  // EAGAIN: nothing more for now
        }
    }
}

// waitpid hands out a child's status only once, so the first success is stored in exit_ and
// answers later calls. Without block, a child still running gives 0, which is not its pid, hence
// false.
bool ChildProcess::Reap(bool block)
{
    if (exit_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) return false;
    ChildExit exit;
    if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
    exit_ = exit;
    return true;
}

const std::string& ChildProcess::Stderr()
{
    Drain();
    return stderr_;
}

// Searches all output collected so far, so text that came earlier or in two reads is found. Gives
// up early once the pipe has ended.
bool ChildProcess::WaitStderr(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Drain();
        if (stderr_.find(text) != std::string::npos) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (stderr_fd_ < 0 || left.count() <= 0) return false;
        pollfd fd{stderr_fd_, POLLIN, 0};
        // Sleeps in slices: with 2500 ms left it polls for at most 1000, 1000 and then 500.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
}

bool ChildProcess::Running() { return started() && !Reap(false); }

// Returns nullopt if the child never started or outlasts the timeout, in which case it is left
// running.
std::optional<ChildExit> ChildProcess::WaitExit(std::chrono::milliseconds timeout)
{
    if (!started()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Draining in each round keeps a talkative child from blocking on a full pipe and so never
        // exiting.
        Drain();
        if (Reap(false)) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // Wake for output, or look again for the exit soon.
        pollfd fd{stderr_fd_, POLLIN, 0};
        // The poll wakes for output but not for an exit, so 10 ms bounds how late the exit is
        // noticed.
        const int wait = static_cast<int>(std::min<long long>(left.count(), 10));
        if (stderr_fd_ >= 0) poll(&fd, 1, wait);
        else usleep(static_cast<useconds_t>(wait) * 1000);
    }
    // The child is gone; what it wrote is in the pipe up to its end.
    const auto rest = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Bounded, because a descendant that inherited stderr can hold the pipe open after the child
    // is gone.
    while (stderr_fd_ >= 0 && std::chrono::steady_clock::now() < rest) {
        pollfd fd{stderr_fd_, POLLIN, 0};
        poll(&fd, 1, 10);
        Drain();
    }
    return exit_;
}

// Until it is reaped, the child's pid cannot be reused, so the signal reaches no other process.
// The blocking reap then leaves no zombie.
void ChildProcess::Kill()
{
    if (!started() || exit_) return;
    if (!Reap(false)) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
    Drain();
}

}  // namespace testsupport
