#pragma once
// The System V shared-memory segments of this process's IPC namespace, as the kernel
// lists them in /proc/sysvipc/shm.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct ShmEntry {
    int id = 0;
    unsigned mode = 0;  // permission bits, with SHM_DEST once marked for removal
    unsigned long size = 0;
    pid_t creator = 0;
    unsigned long attached = 0;
};

std::vector<ShmEntry> AllSegments();
std::vector<ShmEntry> SegmentsCreatedBy(pid_t pid);

// One line a segment, every field, for a failure message; "" for none.
std::string Describe(const std::vector<ShmEntry>& segments);

}  // namespace testsupport
