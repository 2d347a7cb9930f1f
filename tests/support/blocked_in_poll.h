#pragma once
// Whether a thread (of this process or of a child) sleeps in poll with no timeout: it
// waits for an event, as a loop waiting for a message or Xlib waiting for a reply do.
#include <sys/types.h>

namespace testsupport {

// True while the thread tid of process pid sits in poll (or ppoll) with no timeout on
// fds descriptors (any number when fds is 0), as /proc/PID/task/TID/syscall shows it.
bool BlockedInPoll(pid_t pid, pid_t tid, unsigned long fds = 0);

}  // namespace testsupport
