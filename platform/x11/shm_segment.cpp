#include "x11/shm_segment.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/image.h"
#include "x11/pixmap.h"
#include "x11/unique_fd.h"

namespace x11 {
namespace {

using Way = ShmSegment::Way;
using Outcome = ShmSegment::Outcome;

// Our mapping of the memory until it is handed to a segment: unmapped on every way out.
class Mapping {
public:
    Mapping(Way way, void* address, std::size_t size) : way_(way), address_(address), size_(size) {}
    ~Mapping()
    {
        if (address_ == nullptr) return;
        if (way_ == Way::FileDescriptor) munmap(address_, size_);
        else shmdt(address_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    void* address() const { return address_; }
    void* release() { return std::exchange(address_, nullptr); }

private:
    Way way_;
    void* address_;
    std::size_t size_;
};

// Makes the server let go of a segment it may or may not hold, and waits until it has.
void Detach(Display* display, XShmSegmentInfo& info)
{
    if (Gone(display)) return;  // a server that is gone holds nothing
    ErrorTrap trap(display);
    XShmDetach(display, &info);
    trap.Sync();
}

// False once the connection has died: a sync on a dead display answers nothing.
bool Answered(Display* display) { return LastKnownRequestProcessed(display) + 1 >= NextRequest(display); }

// Fd passing needs MIT-SHM 1.2 and a local socket to carry the descriptor.
bool ServerTakesDescriptors(Display* display, xcb_connection_t* connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.ss_family != AF_UNIX)
        return false;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present) return false;
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    if (version == nullptr) return false;
    const bool takes = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    std::free(version);
    return takes;
}

std::unique_ptr<Mapping> AttachDescriptor(Display* display, std::size_t size, XShmSegmentInfo& info, Outcome& outcome)
{
    outcome = Outcome::Unavailable;
    xcb_connection_t* connection = XGetXCBConnection(display);
    if (connection == nullptr || !ServerTakesDescriptors(display, connection)) return nullptr;

    outcome = Outcome::NoMemory;
    // A file-size limit (ulimit -f) applies to the memfd too: growing it past the limit
    // would fail with SIGXFSZ, which ends the program.
    rlimit file_size{};
    if (getrlimit(RLIMIT_FSIZE, &file_size) == 0 && file_size.rlim_cur != RLIM_INFINITY && size > file_size.rlim_cur)
        return nullptr;
    UniqueFd fd(memfd_create("scanpane-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd || ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return nullptr;
    // Neither side can shrink the memory under the other's mapping (a fault there would
    // kill the process touching it), and nobody can change that afterwards.
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return nullptr;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (address == MAP_FAILED) return nullptr;
    auto mapping = std::make_unique<Mapping>(Way::FileDescriptor, address, size);

    outcome = Outcome::Refused;
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    if (segment == static_cast<xcb_shm_seg_t>(-1)) return nullptr;
    // XCB closes the descriptor it sends, whatever happens; the mapping keeps the memory.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd.release(), 0));
    if (error != nullptr) {
        std::free(error);
        return nullptr;
    }
    if (xcb_connection_has_error(connection)) return nullptr;
    info.shmseg = segment;
    info.shmid = -1;  // there is no System V segment
    info.shmaddr = static_cast<char*>(mapping->address());
    info.readOnly = False;
    outcome = Outcome::Attached;
    return mapping;
}

// The next number of a simple, well-mixed sequence (splitmix64).
std::uint64_t SplitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Whether the server's segment of this id is our memory: a pattern of our own, drawn by
// the server from the segment onto a scratch pixmap and read back through the socket.
// The server only reads the segment, so memory that is someone else's is not written.
// Requests go under the caller's trap, which must be synced before this is trusted.
bool ServerSeesOurMemory(Display* display, XShmSegmentInfo& info, std::size_t size)
{
    constexpr unsigned kWidth = 8;
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    ImageHeader image(XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth), ZPixmap,
                                      info.shmaddr, &info, kWidth, 1));
    if (!image || image->bytes_per_line <= 0 || static_cast<std::size_t>(image->bytes_per_line) > size) return false;
    const unsigned long mask = depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
    // Different on every try, so that no other segment holds it by chance (not even
    // one of another copy of this program).
    std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(info.shmaddr);
    std::array<unsigned long, kWidth> pattern{};
    for (unsigned x = 0; x < kWidth; ++x) {
        pattern[x] = static_cast<unsigned long>(SplitMix(state)) & mask;
        XPutPixel(image.get(), static_cast<int>(x), 0, pattern[x]);
    }

    const Window root = RootWindow(display, screen);
    UniquePixmap scratch(display, XCreatePixmap(display, root, kWidth, 1, static_cast<unsigned>(depth)));
    XGCValues values{};
    values.graphics_exposures = False;
    UniqueGC gc(display, scratch.get(), GCGraphicsExposures, values);
    XShmPutImage(display, scratch.get(), gc.get(), image.get(), 0, 0, 0, 0, kWidth, 1, False);
    Image shown(XGetImage(display, scratch.get(), 0, 0, kWidth, 1, AllPlanes, ZPixmap));
    if (!shown) return false;
    for (unsigned x = 0; x < kWidth; ++x) {
        if ((XGetPixel(shown.get(), static_cast<int>(x), 0) & mask) != pattern[x]) return false;
    }
    return true;
}

std::unique_ptr<Mapping> AttachSystemV(Display* display, std::size_t size, XShmSegmentInfo& info, Outcome& outcome)
{
    outcome = Outcome::NoMemory;
    // Readable and writable by this user only.
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    // Marked at once, before any round trip: a kill from here on leaves nothing behind.
    // Linux still lets the server attach it while we hold it.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    auto mapping = std::make_unique<Mapping>(Way::SystemV, address, size);

    outcome = Outcome::Refused;
    info.shmid = id;
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    bool ours = false;
    int error = Success;
    {
        // A server that cannot see our segments reports it only at the next sync; one in
        // another IPC namespace may instead attach a segment of its own with this id.
        ErrorTrap trap(display);
        const bool sent = XShmAttach(display, &info) != 0;
        ours = sent && ServerSeesOurMemory(display, info, size);
        error = trap.Sync();
    }
    if (!Answered(display)) return nullptr;
    if (error != Success || !ours) {
        Detach(display, info);
        return nullptr;
    }
    outcome = Outcome::Attached;
    return mapping;
}

}  // namespace

std::unique_ptr<ShmSegment> ShmSegment::Create(Display* display, std::size_t size, Outcome& outcome,
                                               std::initializer_list<Way> ways)
{
    outcome = Outcome::NoMemory;
    if (size == 0) return nullptr;
    outcome = Outcome::Unavailable;
    for (const Way way : ways) {
        XShmSegmentInfo info{};
        Outcome tried = Outcome::NoMemory;
        std::unique_ptr<Mapping> mapping = way == Way::FileDescriptor ? AttachDescriptor(display, size, info, tried)
                                                                      : AttachSystemV(display, size, info, tried);
        if (mapping) {
            mapping->release();
            outcome = Outcome::Attached;
            return std::unique_ptr<ShmSegment>(new ShmSegment(display, way, info, size));
        }
        // The most telling reason wins: refused, then no memory, then not offered.
        if (tried == Outcome::Refused || (tried == Outcome::NoMemory && outcome != Outcome::Refused)) outcome = tried;
    }
    return nullptr;
}

ShmSegment::ShmSegment(Display* display, Way way, const XShmSegmentInfo& info, std::size_t size)
    : display_(display), way_(way), info_(info), size_(size)
{}

ShmSegment::~ShmSegment()
{
    // The server lets go first, so it never reads or writes memory we have left.
    Detach(display_, info_);
    const Mapping mapping(way_, info_.shmaddr, size_);
}

}  // namespace x11
