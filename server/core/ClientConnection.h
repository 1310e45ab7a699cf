#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/Framer.h"

namespace kro::server {

class ClientConnection;
using SharedBuffer = std::shared_ptr<const Buffer>;

// What a connection hands its messages and its end to.
class ConnectionHandler {
public:
    // Pause: the connection reads no further message until resume() is called.
    enum class Next { Continue, Pause };

    virtual ~ConnectionHandler() = default;
    virtual Next handleFrame(ClientConnection& client, const Frame& frame) = 0;
    virtual void connectionEnded(ClientConnection& client) = 0;
    // Conversation messages that were queued for the connection but never written, at its end
    // or because they arrived after it.
    virtual void undelivered(ClientConnection& client, std::vector<SharedBuffer> messages) = 0;
    virtual void connectionLog(ClientConnection& client, const std::string& line) = 0;
};

// One accepted TCP connection and its session fields. Everything of a connection runs on the
// thread of its io_context; other threads only call deliver(), kick(), close() and resume().
// The session fields are written on the connection's thread while the registry's lock is held,
// so other threads read them under that lock.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    using Clock = std::chrono::steady_clock;
    // A conversation message goes back to its router when the connection ends before writing it.
    enum class Kind { Notice, Conversation };

    ClientConnection(asio::ip::tcp::socket socket, ConnectionHandler& handler, std::uint64_t id,
                     std::size_t shard);

    // Starts reading; the connection is closed unless it signs in within the limit.
    void start(Clock::duration signInLimit);

    // Any thread: queue a whole message; it is written as one piece after those queued before.
    // False when the connection is already closing.
    bool deliver(SharedBuffer message, Kind kind = Kind::Notice);
    // The connection's own thread: queue at once, keeping order with its own answers. written
    // runs once the message has gone to the socket (not when the connection ends first).
    void send(SharedBuffer message, std::function<void()> written = {});
    // The connection's own thread: a status notice of one user. A newer one of the same user
    // replaces one not yet written, and notices go out after the other queued messages.
    void queueStatus(const std::string& userKey, const SharedBuffer& message);
    // Any thread: queue the message, then close once it has been written, or after the limit.
    void kick(SharedBuffer message, Clock::duration flushLimit);
    // Any thread.
    void close();
    // Any thread: go on reading after a pause.
    void resume();

    // The connection's own thread: the sign-in deadline, started again when a session ends on a
    // connection that stays open, stopped at sign-in.
    void armSignInDeadline(Clock::duration limit);
    void disarmSignInDeadline();

    bool closing() const { return m_closing.load(std::memory_order_relaxed); }
    std::uint64_t id() const { return m_id; }
    std::size_t shard() const { return m_shard; }
    asio::any_io_executor executor() { return m_socket.get_executor(); }
    // The connection's own thread.
    int nativeHandle() { return m_socket.native_handle(); }
    // The connection's own thread: its queue once held more than a few small messages.
    bool heldLargeQueue() const;

    std::string userId;
    std::string upperId;        // userId upper-cased at sign-in, the key of routing
    std::string sessionUserId;  // the user the session signed in as: what was queued here was for them
    std::string deptName;
    std::string peerIp;
    std::uint16_t peerPort = 0;
    std::string status;
    std::string signInTime;
    std::string rights;
    std::atomic<bool> signedIn{false};
    bool deliveringStored = false;  // the connection's own thread: stored messages are on their way

private:
    struct Entry {
        SharedBuffer message;
        Kind kind = Kind::Notice;
        std::function<void()> written;
    };

    void readSome();
    void onReadable(const std::error_code& error);
    void processFrames();
    void enqueue(Entry entry);
    bool overLimit(std::size_t bytes);
    void writeQueued();
    void gatherStatuses(std::vector<asio::const_buffer>& buffers);
    void onWritten(const std::error_code& error, std::size_t bytes);
    void keepUnsent(Entry& entry);
    void startTimer(Clock::duration limit, std::string why);
    void shutdown();
    void end();

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    ConnectionHandler& m_handler;
    std::uint64_t m_id;
    std::size_t m_shard;
    Framer m_framer{FramerSide::Server};
    std::deque<Entry> m_queue;
    std::deque<std::string> m_statusOrder;
    std::unordered_map<std::string, SharedBuffer> m_statuses;
    std::vector<Entry> m_inFlight;
    std::vector<SharedBuffer> m_unsent;
    std::size_t m_queuedBytes = 0;
    std::size_t m_peakQueuedBytes = 0;
    std::atomic<bool> m_closing{false};
    bool m_paused = false;
    bool m_closeWhenFlushed = false;
    bool m_closed = false;
    bool m_endPosted = false;
    bool m_ended = false;  // the handler has been told; later conversation messages go straight back
};

}  // namespace kro::server
