// Holds one shared-memory segment on DISPLAY until it is killed.
//   shm_segment_holder fd|sysv
// It says "connected" on standard error once the connection is open, then waits for
// SIGUSR1 before making the segment (so a test can stop the server in between), says
// "attached", "refused", "no memory" or "unavailable", and waits to be killed.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "x11/connection.h"
#include "x11/shm_segment.h"

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "fd") != 0 && std::strcmp(argv[1], "sysv") != 0)) {
        std::fprintf(stderr, "usage: shm_segment_holder fd|sysv\n");
        return 2;
    }
    const auto way =
        std::strcmp(argv[1], "fd") == 0 ? x11::ShmSegment::Way::FileDescriptor : x11::ShmSegment::Way::SystemV;
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    sigprocmask(SIG_BLOCK, &go, nullptr);

    auto connection = x11::Connection::Shared();
    if (!connection) {
        std::fprintf(stderr, "shm_segment_holder: cannot open the display\n");
        return 1;
    }
    XSync(connection->display(), False);
    std::fprintf(stderr, "connected\n");
    int signal = 0;
    sigwait(&go, &signal);

    x11::ShmSegment::Outcome outcome;
    auto segment = x11::ShmSegment::Create(connection->display(), 1 << 20, outcome, {way});
    switch (outcome) {
    case x11::ShmSegment::Outcome::Attached:
        std::fprintf(stderr, "attached\n");
        break;
    case x11::ShmSegment::Outcome::Refused:
        std::fprintf(stderr, "refused\n");
        break;
    case x11::ShmSegment::Outcome::NoMemory:
        std::fprintf(stderr, "no memory\n");
        break;
    case x11::ShmSegment::Outcome::Unavailable:
        std::fprintf(stderr, "unavailable\n");
        break;
    }
    for (;;) pause();
}
