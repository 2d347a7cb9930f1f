/*
 * Signal handlers write one byte to a non-blocking pipe, and Take drains it from the event loop's
 * side. The handler has no object to work on, so it finds the pipe through g_write_fd, which the
 * constructor sets before installing any handler. The destructor goes the other way: it puts the
 * old handlers back before closing the descriptors.
 */
#include "vcl/signal_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace vcl {
namespace {

// The write end the handler uses: the most recently made pipe.
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free fd");

extern "C" void OnQuitSignal(int)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const int fd = g_write_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already says "quit": nothing is lost when this write fails.
        [[maybe_unused]] auto written = write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

QuitSignalPipe::QuitSignalPipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    // With nested objects the newest pipe gets the bytes, and the one remembered here takes over
    // again when this object goes.
    previous_write_fd_ = g_write_fd.exchange(write_fd_);
    Install(interrupt_);
    Install(terminate_);
    Install(hangup_);
}

QuitSignalPipe::~QuitSignalPipe()
{
    if (read_fd_ < 0) return;
    Restore(interrupt_);
    Restore(terminate_);
    Restore(hangup_);
    g_write_fd.store(previous_write_fd_);
    close(read_fd_);
    close(write_fd_);
}

void QuitSignalPipe::Install(Handled& signal)
{
    if (sigaction(signal.number, nullptr, &signal.previous) != 0) return;
    if (signal.previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    signal.installed = sigaction(signal.number, &action, nullptr) == 0;
}

void QuitSignalPipe::Restore(const Handled& signal)
{
    if (signal.installed) sigaction(signal.number, &signal.previous, nullptr);
}

bool QuitSignalPipe::Take()
{
    if (read_fd_ < 0) return false;
    bool got = false;
    char buffer[64];
    // Reads until empty, so three pending bytes give one true, then false.
    for (;;) {
        const ssize_t n = read(read_fd_, buffer, sizeof buffer);
        if (n > 0) {
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return got;  // empty (EAGAIN) or closed
    }
}

}  // namespace vcl
