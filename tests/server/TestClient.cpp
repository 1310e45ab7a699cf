/*
 * Drives one loopback TCP connection to the server by hand for tests. The constructor connects and
 * sets TCP_NODELAY. send pushes every byte or stops at the first failure. fill waits for readable
 * data and appends one read into the client-side Framer. receive first drains any complete frame
 * already buffered and calls fill only when it needs more, all within one deadline, so a single
 * read can carry several messages that later calls return without touching the socket. Once m_eof
 * is set by a closed or failed read, every later fill returns false.
 */
#include "TestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kro::test {

TestClient::TestClient(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the descriptor is closed and m_fd is left at -1, which connected()
    // reports and which makes send and fill do nothing.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // TCP_NODELAY sends small protocol messages at once instead of holding them back to merge
    // them.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TestClient::~TestClient() {
    close();
}

void TestClient::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void TestClient::send(ByteView bytes) {
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; the loop gives up on
        // an error or a zero-byte send and does not report it.
        const auto n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool TestClient::fill(std::chrono::milliseconds timeout) {
    if (m_fd < 0 || m_eof) return false;
    pollfd poller{m_fd, POLLIN, 0};
    // A time-out or poll error returns false without setting m_eof, so a caller with time left can
    // try again.
    if (::poll(&poller, 1, static_cast<int>(timeout.count())) <= 0) return false;
    auto room = m_framer.prepare(64 * 1024);
    const auto n = ::recv(m_fd, room.data(), room.size(), 0);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_framer.commit(static_cast<std::size_t>(n));
    return true;
}

std::optional<Received> TestClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        Frame frame;
        const auto result = m_framer.next(frame);
        if (result == Framer::Result::Error)
            throw std::runtime_error("server sent garbage: " + m_framer.error());
        if (result == Framer::Result::Frame) {
            return Received{frame.command, Buffer(frame.message.begin(), frame.message.end()),
                            Buffer(frame.record.begin(), frame.record.end()),
                            std::string(asText(frame.payload1)), std::string(asText(frame.payload2))};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The wait shrinks by the time already spent; a false fill, whether from time-out or end
        // of stream, ends it with nothing.
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
}

std::optional<Received> TestClient::receiveCommand(Command command, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto message = receive(left);
        // Messages of other commands are read and thrown away, and each receive gets only the time
        // still left.
        if (!message || message->command == command) return message;
    }
}

bool TestClient::closedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_eof) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        fill(left);
    }
    return true;
}

bool TestClient::quiet(std::chrono::milliseconds timeout) {
    return !receive(timeout);
}

}  // namespace kro::test
