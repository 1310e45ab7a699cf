#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/Framer.h"

namespace kro::test {

// A message as a client received it: copies of its parts.
struct Received {
    Command command = Command::Alive;
    Buffer message;
    Buffer record;
    std::string payload1;
    std::string payload2;
};

// A client connection over loopback that speaks the protocol by hand: blocking sends, reads with
// a time-out, the client's framing rules.
class TestClient {
public:
    explicit TestClient(std::uint16_t port);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    void send(ByteView bytes);
    // The next message, or nothing when none arrives in time or the connection closed.
    std::optional<Received> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // The next message of this command, skipping others (status notices and the like).
    std::optional<Received> receiveCommand(
        Command command, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // True when the server closed the connection within the time.
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Nothing arrives within the time (the connection may stay open).
    bool quiet(std::chrono::milliseconds timeout = std::chrono::milliseconds(300));
    void close();

private:
    bool fill(std::chrono::milliseconds timeout);

    int m_fd = -1;
    bool m_eof = false;
    Framer m_framer{FramerSide::Client};
};

}  // namespace kro::test
