/*
 * Listens on a display number of its own and relays each connection to a real X server, changing
 * the sequence number of one reply on each. The constructor starts a thread that accepts clients
 * and gives each a thread of its own, which copies bytes both ways and cuts the server's side into
 * messages to count the replies. The threads poll the read end of one pipe, into which nothing is
 * written: closing the write end in the destructor wakes and ends them.
 */
#include "support/reply_corrupter.h"

#include "support/x_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace testsupport {

// Without a colon rfind gives npos, and npos + 1 wraps to 0, so the whole string is parsed. atoi
// stops at a dot: ":5.0" gives 5.
ReplyCorrupter::ReplyCorrupter(const std::string& server, int nth)
    : server_number_(std::atoi(server.c_str() + (server.rfind(':') + 1))), nth_(nth)
{
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 for the corrupting proxy failed";
        return;
    }
    int number = 0;
    listener_ = ListenOnFreeDisplay(180, number);
    if (listener_ < 0) {
        ADD_FAILURE() << "no display number free for the corrupting proxy";
        return;
    }
    path_ = XSocketPath(number);
    display_ = ":" + std::to_string(number);
    acceptor_ = std::thread([this] { Accept(); });
}

ReplyCorrupter::~ReplyCorrupter()
{
    if (stop_[1] >= 0) close(stop_[1]);  // the threads see the pipe's end
    // The acceptor is joined first because it alone appends to connections_; after that the list
    // can be walked without a lock. The descriptors the threads poll are closed only once all of
    // them have ended.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    if (stop_[0] >= 0) close(stop_[0]);
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
}

void ReplyCorrupter::Accept()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // A closed write end shows as POLLHUP, which poll reports unasked, so any revents on the
        // pipe means stop.
        if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) connections_.emplace_back([this, client] { Pass(client); });
    }
}

void ReplyCorrupter::Pass(int client)
{
    const int server = ConnectX(XSocketPath(server_number_));
    ClientBytes from_client;
    // What came from the server, parsed into whole messages as it is passed on: the setup
    // reply (8 bytes, then 4 times the 16-bit length at 6), then messages of 32 bytes,
    // replies (type 1) and generic events (35) with 4 times the 32-bit length at 4 more.
    std::vector<std::uint8_t> from_server;
    bool setup_done = false;
    int replies = 0;
    const auto u16 = [&](const std::uint8_t* p) {
        return from_client.little_endian ? unsigned{p[0]} | unsigned{p[1]} << 8 : unsigned{p[0]} << 8 | unsigned{p[1]};
    };
    const auto u32 = [&](const std::uint8_t* p) {
        return from_client.little_endian ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                               std::uint32_t{p[3]} << 24
                                         : std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
                                               std::uint32_t{p[0]} << 24;
    };
    std::uint8_t buffer[65536];
    while (server >= 0) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 || fds[2].revents != 0) break;
        if (fds[0].revents != 0 && !from_client.Pass(client, server)) break;
        if (fds[1].revents != 0) {
            const ssize_t n = read(server, buffer, sizeof buffer);
            if (n <= 0) break;
            from_server.insert(from_server.end(), buffer, buffer + n);
            std::size_t whole = 0;  // bytes of whole messages at the front
            for (;;) {
                std::uint8_t* message = from_server.data() + whole;
                const std::size_t left = from_server.size() - whole;
                std::size_t size = 0;
                if (!setup_done) {
                    if (left < 8) break;
                    // A length field of 100 makes a setup reply of 8 + 400 = 408 bytes.
                    size = 8 + 4 * std::size_t{u16(message + 6)};
                } else {
                    if (left < 32) break;
                    size = 32;
                    // The mask drops the top bit, which X sets on events that another client sent.
                    // A reply with 2 in its length field is 32 + 8 = 40 bytes long.
                    if (message[0] == 1 || (message[0] & 0x7F) == 35) size += 4 * std::size_t{u32(message + 4)};
                }
                // The incomplete tail stays in from_server until a later read completes it.
                if (left < size) break;
                // The setup reply may also begin with 1, so setup_done keeps it out of the count.
                // Events and errors do not advance replies, and the equality holds once: with nth_
                // 2 the first reply passes and the second is stamped.
                if (setup_done && message[0] == 1 && ++replies == nth_) {
                    // Far ahead of any request made: no library can match it to one.
                    const unsigned sequence = (u16(message + 2) + 0x8000) & 0xFFFF;
                    // Half the 16-bit range was added, so 5 became 0x8005; it goes back in the
                    // byte order the client chose.
                    message[2] = static_cast<std::uint8_t>(from_client.little_endian ? sequence : sequence >> 8);
                    message[3] = static_cast<std::uint8_t>(from_client.little_endian ? sequence >> 8 : sequence);
                }
                setup_done = true;
                whole += size;
            }
            if (!WriteAll(client, from_server.data(), whole)) break;
            from_server.erase(from_server.begin(), from_server.begin() + static_cast<std::ptrdiff_t>(whole));
        }
    }
    if (server >= 0) close(server);
    close(client);
}

}  // namespace testsupport
