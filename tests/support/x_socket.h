#pragma once
// The local X sockets that the test proxies listen on and pass connections to.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

std::string XSocketPath(int number);
// A connected socket to path, or -1.
int ConnectX(const std::string& path);
// A listening socket on the first display number from `first` that nobody uses, neither
// as a file nor as an abstract socket, its number in `number`; -1 when there is none.
int ListenOnFreeDisplay(int first, int& number);
// Writes all of data; false when the peer is gone.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// A passed connection's client side: what it sends goes on to the server as it comes,
// and the first byte of its setup request tells its byte order ('l': little-endian).
struct ClientBytes {
    bool little_endian = true;
    bool told = false;
    // Passes what the client has sent; false once either side is gone.
    bool Pass(int client, int server);
};

}  // namespace testsupport
