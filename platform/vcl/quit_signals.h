#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal closed) as a request to quit the program. The
// handlers are installed from the program's first moment and need no descriptor: they
// note the request, and write a byte to a pipe once an event loop has made one to poll.
// Whatever the loop may be blocked in (a display server that stopped answering, a reply
// that never ends), the program ends within a grace time of the first signal, leaving
// behind nothing that the kernel and the display server do not free with the process.
#include <signal.h>

namespace vcl {

class QuitSignals {
public:
    // Seconds from the first quit signal to the end of the program, however it ends.
    static constexpr unsigned kGraceSeconds = 1;
    // How long a loop without the pipe sleeps before it looks for a request again.
    static constexpr int kPollWithoutPipeMs = 100;

    // The handlers, for the object's life: nested objects share them, and the outermost
    // puts back what was there before. They reset themselves on delivery, so a second
    // signal ends the program at once. A signal that was ignored when the outermost
    // object was made (nohup, a background job) stays ignored.
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The read end of the pipe (non-blocking) that a quit signal writes to, made at the
    // first call: after the display's connection is open, so the pipe never takes the
    // last descriptor the connection needed. -1 when none can be made (descriptors
    // exhausted): the loop then polls with kPollWithoutPipeMs.
    int WakeFd();
    // True when a quit signal came since the last call; empties the pipe.
    bool Take();
};

}  // namespace vcl
