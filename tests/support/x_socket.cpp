/*
 * Opens Unix stream sockets at X display paths and forwards a client's bytes to a server.
 * ListenOnFreeDisplay uses ConnectX to probe a number before it binds there, and ClientBytes::Pass
 * hands each chunk it reads to WriteAll. Descriptors returned by the two opening functions belong
 * to the caller.
 */
#include "support/x_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

std::string XSocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

int ConnectX(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Tries 220 numbers, so first = 100 covers 100 to 319. A failed bind or listen moves on to the
// next number.
int ListenOnFreeDisplay(int first, int& number)
{
    for (number = first; number < first + 220; ++number) {
        struct stat info {};
        if (stat(XSocketPath(number).c_str(), &info) == 0) continue;
        const int probe = ConnectX(XSocketPath(number));
        if (probe >= 0) {
            close(probe);
            continue;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, XSocketPath(number).c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0)
            return fd;
        if (fd >= 0) close(fd);
    }
    return -1;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // A write may take only part of the data, so the rest is offered again from where it
        // stopped.
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ClientBytes::Pass(int client, int server)
{
    std::uint8_t buffer[65536];
    const ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Only the first chunk starts with the byte-order mark; later chunks may begin with any byte.
    if (!told) little_endian = buffer[0] == 'l';
    told = true;
    return WriteAll(server, buffer, static_cast<std::size_t>(n));
}

}  // namespace testsupport
