#include "x11/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "x11/connection.h"

namespace x11 {

std::unique_ptr<ShmSegment> ShmSegment::Create(Display* display, std::size_t size,
                                               Outcome& outcome)
{
    outcome = Outcome::NoMemory;
    if (size == 0) return nullptr;
    // Readable and writable by this user only.
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }

    XShmSegmentInfo info{};
    info.shmid = id;
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    int error = Success;
    {
        // The server reports a failed attach only when asked: sync before trusting it.
        ErrorTrap trap(display);
        if (!XShmAttach(display, &info)) error = BadAccess;
        if (trap.Sync() != Success) error = trap.error();
    }
    // Both sides hold it now (or the server never will): once both let go, it is gone.
    shmctl(id, IPC_RMID, nullptr);
    // A dead connection answers nothing: then the sync never reached the server either.
    const bool answered = LastKnownRequestProcessed(display) + 1 >= NextRequest(display);
    if (error != Success || !answered) {
        shmdt(address);
        outcome = Outcome::Refused;
        return nullptr;
    }
    outcome = Outcome::Attached;
    return std::unique_ptr<ShmSegment>(new ShmSegment(display, info, size));
}

ShmSegment::ShmSegment(Display* display, const XShmSegmentInfo& info, std::size_t size)
    : display_(display), info_(info), size_(size)
{
}

ShmSegment::~ShmSegment()
{
    {
        // The server lets go first, so it never reads or writes memory we have left.
        ErrorTrap trap(display_);
        XShmDetach(display_, &info_);
        trap.Sync();
    }
    shmdt(info_.shmaddr);
}

}  // namespace x11
