#pragma once
// A display whose server answers one request wrongly: a socket of its own display number
// that passes each client's connection to a real server and back, but stamps the server's
// nth reply on it with the number of a request the client has not made yet, as a broken
// server or a garbled stream would. The client's library takes the connection for lost.
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ReplyCorrupter {
public:
    // server: the real server's display name (":N"); nth counts from 1, the first reply
    // after the connection setup. display() is "" when no socket could be made (the test
    // has then failed).
    ReplyCorrupter(const std::string& server, int nth);
    ~ReplyCorrupter();
    ReplyCorrupter(const ReplyCorrupter&) = delete;
    ReplyCorrupter& operator=(const ReplyCorrupter&) = delete;

    const std::string& display() const { return display_; }

private:
    void Accept();
    void Pass(int client);

    int server_number_ = 0;
    int nth_ = 1;
    std::string display_;
    std::string path_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written to at destruction: every thread ends
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

}  // namespace testsupport
