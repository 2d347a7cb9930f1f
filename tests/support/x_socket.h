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

}  // namespace testsupport
