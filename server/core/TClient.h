#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Framer.h"

namespace kro {

class TClient;
using SharedBuffer = std::shared_ptr<const Buffer>;

// What a connection hands its messages and its end to.
class ConnectionHandler {
public:
    virtual ~ConnectionHandler() = default;
    virtual void handleFrame(TClient& client, const Frame& frame) = 0;
    virtual void connectionEnded(TClient& client) = 0;
    virtual void connectionLog(TClient& client, const std::string& line) = 0;
};

// One accepted TCP connection and its session fields. Everything of a connection runs on the
// thread of its io_context; other threads only call deliver(), kick() and close(). The session
// fields are written on the connection's thread while the registry's lock is held, so other
// threads read them under that lock.
class TClient : public std::enable_shared_from_this<TClient> {
public:
    TClient(asio::ip::tcp::socket socket, ConnectionHandler& handler, std::uint64_t id);

    void start();

    // Any thread: queue a whole message; it is written as one piece after those queued before.
    void deliver(SharedBuffer message);
    // The connection's own thread: queue at once, keeping order with its own answers.
    void send(SharedBuffer message);
    // Any thread: queue the message, then close once it has been written.
    void kick(SharedBuffer message);
    // Any thread.
    void close();

    std::uint64_t id() const { return m_id; }
    asio::any_io_executor executor() { return m_socket.get_executor(); }

    std::string UserID;
    std::string upperId;  // UserID upper-cased, the key of routing; empty until signed in
    std::string DeptName;
    std::string PeerIP;
    std::uint16_t PeerPort = 0;
    std::string Status;
    std::string SignInTime;
    std::string rights;
    bool signedIn = false;

private:
    void readSome();
    void onReadable(const std::error_code& error);
    void enqueue(SharedBuffer message);
    void writeQueued();
    void onWritten(const std::error_code& error);
    void shutdown();

    asio::ip::tcp::socket m_socket;
    ConnectionHandler& m_handler;
    std::uint64_t m_id;
    Framer m_framer{FramerSide::Server};
    std::deque<SharedBuffer> m_queue;
    std::vector<SharedBuffer> m_inFlight;
    std::size_t m_queuedBytes = 0;
    bool m_closeWhenFlushed = false;
    bool m_closed = false;
    bool m_ended = false;
};

}  // namespace kro
