#pragma once
// Runs the current test again in a child process that has an IPC namespace of its own:
// its System V segments are invisible to the X server, and the namespace's limits
// (/proc/sys/kernel/shmmax...) can be set without touching the machine's.
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using KernelSettings = std::vector<std::pair<std::string, std::string>>;

// In the child: writes each setting (name under /proc/sys/kernel, value) and returns
// true: the caller goes on with the test's body. In the test's own process: reruns the
// test in the child, fails the test when the child does, and returns false. Fails the
// test where no namespace can be made (no unshare, or root refused one); skips it, with
// the reason, for a normal user whose kernel allows no user namespaces.
bool InPrivateIpcNamespace(const KernelSettings& settings = {});

}  // namespace testsupport
