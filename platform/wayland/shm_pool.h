#pragma once
// Memory shared with the compositor: a memfd that no other process can open, sealed so
// that neither side can shrink it under the other's mapping, mapped here and handed to
// the compositor as a wl_shm_pool. Buffers are rectangles of it, read in place.
#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace wayland {

class ShmPool {
public:
    // When the pool's pages are taken from the system: all of them as it is made, or
    // only the ranges Reserve names (a screen-shaped memory of which a few rows are used).
    enum class Pages { Reserved, OnDemand };

    // Null when the memory cannot be had (no memfd, too large for the file-size limit,
    // not so much memory free, no address space) or the compositor is gone. Pages taken
    // are reserved here: a write into them never faults for want of memory.
    static std::unique_ptr<ShmPool> Create(wl_shm* shm, std::size_t size, Pages pages = Pages::Reserved);
    ~ShmPool();
    ShmPool(const ShmPool&) = delete;
    ShmPool& operator=(const ShmPool&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Takes the pages of length bytes from offset (within the pool) from the system now;
    // false when it has not so much memory to give.
    bool Reserve(std::size_t offset, std::size_t length) const;
    // A buffer over width x height pixels from offset, rows stride bytes apart; the
    // caller destroys it (wl_buffer_destroy). Null when height whole rows of stride bytes
    // from offset would not lie in the pool (the compositor's own rule).
    wl_buffer* MakeBuffer(std::size_t offset, int width, int height, int stride, std::uint32_t format) const;

private:
    ShmPool(wl_shm_pool* pool, int fd, std::uint8_t* data, std::size_t size)
        : pool_(pool), fd_(fd), data_(data), size_(size)
    {}

    wl_shm_pool* pool_;
    int fd_;  // the memfd, kept for Reserve where pages come on demand (else -1)
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace wayland
