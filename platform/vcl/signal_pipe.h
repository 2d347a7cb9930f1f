#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal closed) turned into a byte on a pipe, so that an event loop can poll for
// them next to its display connection and end the program in an orderly way.
#include <signal.h>

namespace vcl {

class QuitSignalPipe {
public:
    // Installs the handlers. They reset themselves on delivery, so a second signal
    // ends a program that has stopped listening the usual way. A signal that was
    // ignored when this started (nohup, a background job) stays ignored.
    QuitSignalPipe();
    // Restores the handlers that were there before.
    ~QuitSignalPipe();
    QuitSignalPipe(const QuitSignalPipe&) = delete;
    QuitSignalPipe& operator=(const QuitSignalPipe&) = delete;

    // The read end to poll (non-blocking), or -1 when no pipe could be made.
    int fd() const { return read_fd_; }
    // True when a signal arrived since the last call; empties the pipe.
    bool Take();

private:
    struct Handled {
        int number;
        bool installed = false;
        struct sigaction previous {};
    };
    static void Install(Handled& signal);
    static void Restore(const Handled& signal);

    int read_fd_ = -1;
    int write_fd_ = -1;
    int previous_write_fd_ = -1;
    Handled interrupt_{SIGINT};
    Handled terminate_{SIGTERM};
    Handled hangup_{SIGHUP};
};

}  // namespace vcl
