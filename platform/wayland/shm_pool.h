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
    // Null when the memory cannot be had (no memfd, too large for the file-size limit,
    // not so much memory free, no address space) or the compositor is gone. Its pages
    // are reserved here: a write into them never faults for want of memory.
    static std::unique_ptr<ShmPool> Create(wl_shm* shm, std::size_t size);
    ~ShmPool();
    ShmPool(const ShmPool&) = delete;
    ShmPool& operator=(const ShmPool&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // A buffer over width x height pixels from offset, rows stride bytes apart; the
    // caller destroys it (wl_buffer_destroy). Null when height whole rows of stride bytes
    // from offset would not lie in the pool (the compositor's own rule).
    wl_buffer* MakeBuffer(std::size_t offset, int width, int height, int stride, std::uint32_t format) const;

private:
    ShmPool(wl_shm_pool* pool, std::uint8_t* data, std::size_t size) : pool_(pool), data_(data), size_(size) {}

    wl_shm_pool* pool_;
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace wayland
