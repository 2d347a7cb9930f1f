#pragma once
// A display that dies during the handshake: a socket of its own display number that
// passes one client's connection to a real server, takes nothing more from the client
// once the server has begun its answer to the connection setup, and closes it when the
// answer has passed. The client's first round trip after that (Xlib makes one inside
// XOpenDisplay) finds the connection gone: its write fails, then its read.
#include <string>
#include <thread>

namespace testsupport {

class HandshakeBreaker {
public:
    // server: the real server's display name (":N"). display() is "" when no socket could
    // be made (the test has then failed).
    explicit HandshakeBreaker(const std::string& server);
    ~HandshakeBreaker();
    HandshakeBreaker(const HandshakeBreaker&) = delete;
    HandshakeBreaker& operator=(const HandshakeBreaker&) = delete;

    const std::string& display() const { return display_; }

private:
    void Serve(int server_number);

    std::string display_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

}  // namespace testsupport
