#include "wayland/shm_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace wayland {
namespace {

// The descriptor, until the pool owns it.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

// The memory's pages taken now, as other toolkits do: a lack of memory is then a failure
// here rather than a SIGBUS at the first write into a page the system cannot give.
// Where the file system cannot reserve (EOPNOTSUPP, EINVAL), the size alone is set.
bool Allocate(int fd, std::size_t offset, std::size_t length)
{
    int result = 0;
    do {
        result = posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (result == EINTR);
    if (result == EOPNOTSUPP || result == EINVAL) return true;
    return result == 0;
}

}  // namespace

std::unique_ptr<ShmPool> ShmPool::Create(wl_shm* shm, std::size_t size, Pages pages)
{
    if (shm == nullptr || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    // A file-size limit (ulimit -f) applies to the memfd too: growing it past the limit
    // would raise SIGXFSZ, which ends the program.
    rlimit file_size{};
    if (getrlimit(RLIMIT_FSIZE, &file_size) == 0 && file_size.rlim_cur != RLIM_INFINITY && size > file_size.rlim_cur)
        return nullptr;
    Descriptor memory{memfd_create("scanpane-wayland", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (memory.fd < 0 || ftruncate(memory.fd, static_cast<off_t>(size)) != 0) return nullptr;
    if (pages == Pages::Reserved && !Allocate(memory.fd, 0, size)) return nullptr;
    if (fcntl(memory.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return nullptr;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd, 0);
    if (address == MAP_FAILED) return nullptr;
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory.fd, static_cast<std::int32_t>(size));
    if (pool == nullptr) {
        munmap(address, size);
        return nullptr;
    }
    const int kept = pages == Pages::OnDemand ? memory.Release() : -1;
    return std::unique_ptr<ShmPool>(new ShmPool(pool, kept, static_cast<std::uint8_t*>(address), size));
}

ShmPool::~ShmPool()
{
    // The compositor keeps its own mapping for as long as it needs it.
    wl_shm_pool_destroy(pool_);
    munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
}

bool ShmPool::Reserve(std::size_t offset, std::size_t length) const
{
    if (offset > size_ || length > size_ - offset) return false;
    // A pool reserved whole holds no descriptor: its pages were all taken.
    return length == 0 || fd_ < 0 || Allocate(fd_, offset, length);
}

wl_buffer* ShmPool::MakeBuffer(std::size_t offset, int width, int height, int stride, std::uint32_t format) const
{
    if (width <= 0 || height <= 0 || stride <= 0) return nullptr;
    // As the compositor checks it: whole rows of stride bytes, the last one included.
    const std::size_t rows = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (offset > size_ || rows > size_ - offset) return nullptr;
    return wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(offset), width, height, stride, format);
}

}  // namespace wayland
