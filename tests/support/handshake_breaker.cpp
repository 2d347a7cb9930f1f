#include "support/handshake_breaker.h"

#include "support/x_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace testsupport {

HandshakeBreaker::HandshakeBreaker(const std::string& server)
{
    const int server_number = std::atoi(server.c_str() + (server.rfind(':') + 1));
    int number = 0;
    listener_ = ListenOnFreeDisplay(180, number);
    if (listener_ >= 0) {
        path_ = XSocketPath(number);
        display_ = ":" + std::to_string(number);
    }
    if (listener_ < 0) {
        ADD_FAILURE() << "no display number free for the breaking socket";
        return;
    }
    thread_ = std::thread([this, server_number] { Serve(server_number); });
}

HandshakeBreaker::~HandshakeBreaker()
{
    // Shutdown wakes a thread still waiting for a client. The descriptor is closed only after the
    // join, so its number can't be reused while Serve holds it.
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
}

void HandshakeBreaker::Serve(int server_number)
{
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 20000) <= 0) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ConnectX(XSocketPath(server_number));
    if (server < 0) {
        close(client);
        return;
    }
    // Both ways, until the server's setup reply (8 bytes, then 4 bytes times the length
    // in bytes 6 and 7, in the client's byte order) has reached the client.
    ClientBytes from_client;
    std::uint8_t header[8];
    std::size_t seen = 0;   // bytes of the reply passed on
    std::size_t total = 0;  // its whole size, once the header is known
    std::uint8_t buffer[65536];
    bool deaf = false;  // the client's side no longer takes what it sends
    while (total == 0 || seen < total) {
        pollfd fds[2] = {{deaf ? -1 : client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, 20000) <= 0) break;
        if (fds[0].revents != 0 && !from_client.Pass(client, server)) break;
        if (fds[1].revents != 0) {
            const ssize_t n = read(server, buffer, sizeof buffer);
            if (n <= 0) break;
            // The server answers once it has the whole setup request. From here the
            // client's writes fail (EPIPE, and SIGPIPE) whenever they come: its first
            // request after the handshake is always written to a display that is gone.
            if (!deaf) shutdown(client, SHUT_RD);
            deaf = true;
            std::size_t pass = static_cast<std::size_t>(n);
            for (std::size_t i = 0; i < pass && seen + i < 8; ++i) header[seen + i] = buffer[i];
            if (total == 0 && seen + pass >= 8) {
                const unsigned length =
                    from_client.little_endian ? header[6] | header[7] << 8 : header[6] << 8 | header[7];
                total = 8 + 4 * std::size_t{length};
            }
            // Nothing after the setup reply is passed on.
            if (total != 0) pass = std::min(pass, total - seen);
            if (!WriteAll(client, buffer, pass)) break;
            seen += pass;
        }
    }
    close(server);
    // Held open, deaf, until the client goes: its next write fails rather than finding
    // the connection closed beforehand.
    pollfd gone{client, 0, 0};
    poll(&gone, 1, 20000);
    close(client);
}

}  // namespace testsupport
