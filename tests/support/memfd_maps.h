#pragma once
// The shared memory that the X11 code passes to the server as file descriptors, as the
// kernel lists a process's mappings in /proc/PID/maps.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace testsupport {

// The sizes of pid's mappings of the platform's memfd segments.
std::vector<std::size_t> MemfdSegmentMappings(pid_t pid);

// The seals (F_GET_SEALS) of the memory behind each of this process's mappings of the
// platform's memfd segments, read through /proc/self/map_files; -1 for one that could
// not be opened (the reason goes to the test as a failure). Nothing for a normal user,
// whom the kernel does not let open map_files (it takes CAP_SYS_ADMIN).
std::optional<std::vector<int>> MemfdSegmentSeals();

}  // namespace testsupport
