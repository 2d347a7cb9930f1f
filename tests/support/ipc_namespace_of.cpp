/*
 * Forks a child that joins another process's IPC namespace with setns, runs a callable there and
 * sends its int back through a pipe. The segment helpers below each put their shm calls in a
 * lambda for that function, so attaching and reading happen in the child. Any error comes back as
 * -1, while -2 is kept for a callable that never ran.
 */
#include "support/ipc_namespace_of.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testsupport {

int InIpcNamespaceOf(pid_t pid, const std::function<int()>& work)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/ipc";
    const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) {
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
        return -1;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(ns);
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        int result = -2;
        // A failed setns leaves -2 in place, which the parent tells apart from a -1 returned by
        // work. So work must not return -2 itself.
        if (setns(ns, CLONE_NEWIPC) == 0) result = work();
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        // _exit skips the exit handlers and buffered output copied from the test process, which
        // would otherwise run twice.
        _exit(0);
    }
    close(ns);
    // The parent's copy of the write end must go before the read. Otherwise a child that died
    // without writing would never cause end of file, and the read would block.
    close(fds[1]);
    int result = -2;
    ssize_t got = -1;
    if (child > 0) {
        do {
            got = read(fds[0], &result, sizeof result);
        } while (got < 0 && errno == EINTR);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    if (child < 0 || got != sizeof result || result == -2) {
        ADD_FAILURE() << "cannot join the IPC namespace of process " << pid;
        return -1;
    }
    return result;
}

int MakeSegmentIn(pid_t pid, int id, std::size_t size, unsigned char byte)
{
    return InIpcNamespaceOf(pid, [&] {
        if (FILE* next = std::fopen("/proc/sys/kernel/shm_next_id", "w")) {
            std::fprintf(next, "%d", id);
            // The id sits in the stdio buffer until fclose, so a write the kernel refuses shows up
            // here.
            if (std::fclose(next) != 0) return -1;
        } else {
            return -1;
        }
        // The kernel may give another id than the one asked for, so the id shmget returns is the
        // one passed on.
        const int made = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (made < 0) return -1;
        void* address = shmat(made, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) return -1;
        std::memset(address, byte, size);
        shmdt(address);
        return made;
    });
}

int SegmentHoldsIn(pid_t pid, int id, unsigned char byte)
{
    return InIpcNamespaceOf(pid, [&] {
        shmid_ds facts{};
        if (shmctl(id, IPC_STAT, &facts) != 0) return -1;
        const auto* address = static_cast<const unsigned char*>(shmat(id, nullptr, SHM_RDONLY));
        if (address == reinterpret_cast<const void*>(-1)) return -1;
        int holds = 1;
        // shm_segsz is the size asked for at creation, not rounded up to pages: a 5000-byte
        // segment has 5000 bytes compared.
        for (std::size_t i = 0; i < facts.shm_segsz; ++i) {
            if (address[i] != byte) {
                holds = 0;
                break;
            }
        }
        shmdt(address);
        return holds;
    });
}

int SegmentAttachmentsIn(pid_t pid, int id)
{
    return InIpcNamespaceOf(pid, [&] {
        shmid_ds facts{};
        if (shmctl(id, IPC_STAT, &facts) != 0) return -1;
        return static_cast<int>(facts.shm_nattch);
    });
}

int SegmentLastUserIn(pid_t pid, int id)
{
    return InIpcNamespaceOf(pid, [&] {
        shmid_ds facts{};
        if (shmctl(id, IPC_STAT, &facts) != 0) return -1;
        return static_cast<int>(facts.shm_lpid);
    });
}

}  // namespace testsupport
