#include "vcl/quit_signals.h"

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vcl {
namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handlers use: lock-free atomics only.
std::atomic<int> g_requested{0};
std::atomic<int> g_write_fd{-1};
std::atomic<bool> g_grace_armed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers need lock-free state");

// The one line said when the grace time ends the program, made before any signal.
char g_grace_line[160];
std::size_t g_grace_length = 0;

// The main thread's own: how many objects share the handlers, and what they replaced.
int g_holders = 0;
int g_read_fd = -1;
bool g_pipe_tried = false;
struct Replaced {
    bool installed = false;
    struct sigaction previous {};
};
Replaced g_replaced[3];
Replaced g_replaced_alarm;

extern "C" void OnQuitSignal(int)
{
    const int saved = errno;
    g_requested.store(1);
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already says "quit": nothing is lost when this write fails.
        [[maybe_unused]] auto written = write(fd, &byte, 1);
    }
    if (!g_grace_armed.exchange(true)) alarm(QuitSignals::kGraceSeconds);
    errno = saved;
}

extern "C" void OnGraceOver(int)
{
    // The loop did not end the program in time: it waits on a server that does not
    // answer. The process ends here; the server and the kernel free what it held.
    [[maybe_unused]] auto written = write(STDERR_FILENO, g_grace_line, g_grace_length);
    _exit(0);
}

bool Install(int number, void (*handler)(int), int flags, Replaced& replaced)
{
    if (sigaction(number, nullptr, &replaced.previous) != 0) return false;
    if (replaced.previous.sa_handler == SIG_IGN && number != SIGALRM) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    replaced.installed = sigaction(number, &action, nullptr) == 0;
    return replaced.installed;
}

void Restore(int number, Replaced& replaced)
{
    if (replaced.installed) sigaction(number, &replaced.previous, nullptr);
    replaced.installed = false;
}

}  // namespace

QuitSignals::QuitSignals()
{
    if (g_holders++ > 0) return;
    g_requested.store(0);
    g_grace_armed.store(false);
    const int length =
        std::snprintf(g_grace_line, sizeof g_grace_line,
                      "%s: the display did not answer in time; quitting without it.\n", program_invocation_short_name);
    g_grace_length = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof g_grace_line - 1) : 0;
    Install(SIGALRM, OnGraceOver, 0, g_replaced_alarm);
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
        Install(kQuitSignals[i], OnQuitSignal, SA_RESTART | SA_RESETHAND, g_replaced[i]);
}

QuitSignals::~QuitSignals()
{
    if (--g_holders > 0) return;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) Restore(kQuitSignals[i], g_replaced[i]);
    // The program ended in time: no grace is left to run out.
    alarm(0);
    Restore(SIGALRM, g_replaced_alarm);
    const int write_fd = g_write_fd.exchange(-1);
    if (write_fd >= 0) close(write_fd);
    if (g_read_fd >= 0) close(g_read_fd);
    g_read_fd = -1;
    g_pipe_tried = false;
}

int QuitSignals::WakeFd()
{
    if (!g_pipe_tried) {
        g_pipe_tried = true;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_read_fd = fds[0];
            g_write_fd.store(fds[1]);
            // A signal that came before the pipe wakes the first poll all the same.
            if (g_requested.load() != 0) {
                const char byte = 1;
                [[maybe_unused]] auto written = write(fds[1], &byte, 1);
            }
        }
    }
    return g_read_fd;
}

bool QuitSignals::Take()
{
    // The pipe holds bytes only after a request is marked, so it is emptied only then: a
    // signal after the mark is taken leaves its byte and its mark for the next look.
    if (g_requested.exchange(0) == 0) return false;
    if (g_read_fd >= 0) {
        char buffer[64];
        for (;;) {
            const ssize_t n = read(g_read_fd, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            break;  // empty (EAGAIN) or closed
        }
    }
    return true;
}

}  // namespace vcl
