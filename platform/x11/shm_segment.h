#pragma once
// Memory shared with the X server, so that images and pixmaps over it move pixels
// without copying them through the socket. Two ways, preferred in this order:
// - a memfd passed to the server over the socket (MIT-SHM 1.2): no other process can
//   open it, it has no System V id to collide with, and nothing of it outlives us;
// - a System V segment, marked for removal as soon as we hold it, and trusted only once
//   the server has shown that its segment of that id is our memory.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace x11 {

class ShmSegment {
public:
    enum class Way { FileDescriptor, SystemV };
    enum class Outcome {
        Attached,
        NoMemory,     // no way could have the memory (memfd, mmap, shmget or shmat failed)
        Refused,      // the server would not attach it, or attached memory that is not ours
        Unavailable,  // the server offers none of the ways asked for
    };

    // A segment of at least size bytes by the first of the ways that works, or null with
    // the reason in outcome. The display must stay open for the segment's life.
    static std::unique_ptr<ShmSegment> Create(Display* display, std::size_t size, Outcome& outcome,
                                              std::initializer_list<Way> ways = {Way::FileDescriptor, Way::SystemV});

    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(info_.shmaddr); }
    std::size_t size() const { return size_; }
    Way way() const { return way_; }
    // What XShmCreateImage, XShmCreatePixmap and XShmPutImage take: the server's id of
    // the segment and our address of it.
    XShmSegmentInfo* info() { return &info_; }
    const XShmSegmentInfo* info() const { return &info_; }

private:
    ShmSegment(Display* display, Way way, const XShmSegmentInfo& info, std::size_t size);

    Display* display_;
    Way way_;
    XShmSegmentInfo info_;
    std::size_t size_;
};

}  // namespace x11
