#include "support/blocked_in_poll.h"

#include <sys/syscall.h>

#include <fstream>
#include <string>

namespace testsupport {

bool BlockedInPoll(pid_t pid, pid_t tid, unsigned long fds)
{
    // "NR fds nfds timeout ..." while in a system call; "running" or "-1 ..." otherwise.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string polled;
    std::string count;
    std::string timeout;
    if (!(in >> number >> polled >> count >> timeout)) return false;
    const unsigned long nfds = std::stoul(count, nullptr, 16);
    if (fds != 0 && nfds != fds) return false;
        // poll's timeout is an int (-1: none); ppoll's a pointer to a timespec (null: none).
#ifdef SYS_poll
    if (number == SYS_poll) return static_cast<int>(std::stoul(timeout, nullptr, 16)) == -1;
#endif
    if (number == SYS_ppoll) return std::stoul(timeout, nullptr, 16) == 0;
    return false;
}

}  // namespace testsupport
