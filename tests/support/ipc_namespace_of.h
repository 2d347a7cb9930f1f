#pragma once
// Work done in another process's IPC namespace (the System V segments it sees), by a
// forked child that joins it: the test's own process stays where it is. Needs root.
#include <sys/types.h>

#include <functional>

namespace testsupport {

// Runs work in a child that has joined the IPC namespace of process pid and returns what
// work returned; -1 (and a failure of the calling test) when the child cannot join it.
// work runs in a forked copy of this process: it must not touch X or the test framework.
int InIpcNamespaceOf(pid_t pid, const std::function<int()>& work);

// In pid's namespace: a new segment of size bytes, filled with byte, with id as its id
// (through shm_next_id), left there unattached and not marked for removal. Returns its id.
int MakeSegmentIn(pid_t pid, int id, std::size_t size, unsigned char byte);
// 1 when every byte of the segment id in pid's namespace is byte, 0 when not, -1 when
// there is no such segment.
int SegmentHoldsIn(pid_t pid, int id, unsigned char byte);
// How many processes have the segment id in pid's namespace attached; -1 when none such.
int SegmentAttachmentsIn(pid_t pid, int id);
// The last process that attached or detached the segment id in pid's namespace (0 when
// none ever did); -1 when there is no such segment.
int SegmentLastUserIn(pid_t pid, int id);

}  // namespace testsupport
