#pragma once
// A System V shared-memory segment attached both here and on the X server, so that
// images and pixmaps over it move pixels without copying them through the socket.
// It is marked for removal as soon as both sides hold it: nothing outlives the program.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace x11 {

class ShmSegment {
public:
    enum class Outcome {
        Attached,
        NoMemory,   // the system would not give the memory (shmget or shmat failed)
        Refused,    // the server could not attach it (e.g. it cannot see our segments)
    };

    // A segment of at least size bytes, or null with the reason in outcome. The display
    // must stay open for the segment's life.
    static std::unique_ptr<ShmSegment> Create(Display* display, std::size_t size, Outcome& outcome);

    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(info_.shmaddr); }
    std::size_t size() const { return size_; }
    // What XShmCreateImage and XShmCreatePixmap take.
    XShmSegmentInfo* info() { return &info_; }

private:
    ShmSegment(Display* display, const XShmSegmentInfo& info, std::size_t size);

    Display* display_;
    XShmSegmentInfo info_;
    std::size_t size_;
};

}  // namespace x11
