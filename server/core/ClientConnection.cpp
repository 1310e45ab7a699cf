#include "server/core/ClientConnection.h"

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>


#include <algorithm>
#include <utility>

namespace kro::server {
namespace {

// An idle connection holds no read buffer: it waits for readability, then reads what is there.
constexpr std::size_t kMinRead = 1024;
constexpr std::size_t kMaxRead = 256 * 1024;
// A buffer this small stays between reads; a larger one (after a big message) is given back.
constexpr std::size_t kKeptReadBuffer = 4 * 1024;
// A reader this far behind is stuck or hostile; holding more for it would let one client eat
// the server's memory. Big enough for a sign-in answer with a large directory.
constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;
// A queue that once held this much leaves much free heap behind at the connection's end.
constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
// Messages gathered into one socket write.
constexpr std::size_t kMaxGather = 64;

}  // namespace

ClientConnection::ClientConnection(asio::ip::tcp::socket socket, ConnectionHandler& handler, std::uint64_t id,
                                   std::size_t shard)
    : m_socket(std::move(socket)),
      m_timer(m_socket.get_executor()),
      m_handler(handler),
      m_id(id),
      m_shard(shard) {
    std::error_code error;
    const auto remote = m_socket.remote_endpoint(error);
    if (!error) {
        peerIp = remote.address().to_string();
        peerPort = remote.port();
    }
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    // Reads happen only after readiness; a spurious wake-up must not block the I/O thread.
    m_socket.non_blocking(true, error);
}

void ClientConnection::start(Clock::duration signInLimit) {
    armSignInDeadline(signInLimit);
    readSome();
}

void ClientConnection::readSome() {
    m_socket.async_wait(
        asio::ip::tcp::socket::wait_read,
        [self = shared_from_this()](const std::error_code& error) { self->onReadable(error); });
}

void ClientConnection::onReadable(const std::error_code& waitError) {
    if (m_closed) return shutdown();
    std::error_code error = waitError;
    std::size_t bytes = 0;
    if (!error) {
        const std::size_t available = std::clamp(m_socket.available(error), kMinRead, kMaxRead);
        auto room = m_framer.prepare(available);
        bytes = m_socket.read_some(asio::buffer(room.data(), room.size()), error);
    }
    if (error == asio::error::would_block || error == asio::error::try_again) return readSome();
    if (error) return shutdown();
    m_framer.commit(bytes);
    processFrames();
}

void ClientConnection::processFrames() {
    Frame frame;
    Framer::Result result = Framer::Result::NeedMore;
    while (!closing() && !m_paused && (result = m_framer.next(frame)) == Framer::Result::Frame) {
        m_paused = m_handler.handleFrame(*this, frame) == ConnectionHandler::Next::Pause;
    }
    if (m_closed) return shutdown();
    if (m_paused || closing()) return;
    if (result == Framer::Result::Error) {
        m_handler.connectionLog(*this, "closed: " + m_framer.error());
        return shutdown();
    }
    m_framer.releaseIdleBuffer(kKeptReadBuffer);
    readSome();
}

void ClientConnection::resume() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
        if (self->m_closed || !self->m_paused) return;
        self->m_paused = false;
        self->processFrames();
    });
}

bool ClientConnection::deliver(SharedBuffer message, Kind kind) {
    if (closing()) return false;
    asio::post(m_socket.get_executor(),
               [self = shared_from_this(), message = std::move(message), kind]() mutable {
                   self->enqueue({std::move(message), kind, {}});
               });
    return true;
}

void ClientConnection::send(SharedBuffer message, std::function<void()> written) {
    enqueue({std::move(message), Kind::Notice, std::move(written)});
}

void ClientConnection::kick(SharedBuffer message, Clock::duration flushLimit) {
    // From now on nothing more is queued here, and nothing it sends is handled.
    m_closing = true;
    asio::post(m_socket.get_executor(),
               [self = shared_from_this(), message = std::move(message), flushLimit]() mutable {
                   if (self->m_closed || self->m_closeWhenFlushed) return;
                   self->enqueue({std::move(message), Kind::Notice, {}});
                   self->m_closeWhenFlushed = true;
                   // A reader that does not take its last messages in time is not waited for.
                   self->startTimer(flushLimit, {});
                   self->writeQueued();
               });
}

void ClientConnection::close() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->shutdown(); });
}

void ClientConnection::armSignInDeadline(Clock::duration limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    startTimer(limit, "sign-in time-out: closed after " + std::to_string(seconds) + " s without a sign-in");
}

void ClientConnection::disarmSignInDeadline() {
    m_timer.cancel();
}

void ClientConnection::startTimer(Clock::duration limit, std::string why) {
    m_timer.expires_after(limit);
    m_timer.async_wait([self = shared_from_this(), why = std::move(why)](const std::error_code& error) {
        if (error || self->m_closed) return;
        if (!why.empty()) self->m_handler.connectionLog(*self, why);
        self->shutdown();
    });
}

void ClientConnection::enqueue(Entry entry) {
    if (m_closed || m_closeWhenFlushed) return keepUnsent(entry);
    if (overLimit(entry.message->size())) return keepUnsent(entry);
    m_queuedBytes += entry.message->size();
    m_peakQueuedBytes = std::max(m_peakQueuedBytes, m_queuedBytes);
    m_queue.push_back(std::move(entry));
    writeQueued();
}

void ClientConnection::queueStatus(const std::string& userKey, const SharedBuffer& message) {
    if (m_closed || m_closeWhenFlushed || overLimit(message->size())) return;
    auto [slot, added] = m_statuses.try_emplace(userKey, message);
    if (added) {
        m_statusOrder.push_back(userKey);
    } else {
        m_queuedBytes -= slot->second->size();
        slot->second = message;
    }
    m_queuedBytes += message->size();
    writeQueued();
}

bool ClientConnection::overLimit(std::size_t bytes) {
    if (m_queuedBytes + bytes <= kMaxQueuedBytes) return false;
    m_handler.connectionLog(*this, "slow reader: closed, the client does not read its messages");
    shutdown();
    return true;
}

void ClientConnection::writeQueued() {
    if (!m_inFlight.empty() || m_closed) return;
    std::vector<asio::const_buffer> buffers;
    while (!m_queue.empty() && m_inFlight.size() < kMaxGather) {
        buffers.emplace_back(m_queue.front().message->data(), m_queue.front().message->size());
        m_inFlight.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    gatherStatuses(buffers);
    if (m_inFlight.empty()) {
        if (m_closeWhenFlushed) shutdown();
        return;
    }
    asio::async_write(m_socket, buffers,
                      [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                          self->onWritten(error, bytes);
                      });
}

// Status notices fill what room the other messages leave, so a chat never waits behind them.
void ClientConnection::gatherStatuses(std::vector<asio::const_buffer>& buffers) {
    while (!m_statusOrder.empty() && m_inFlight.size() < kMaxGather) {
        const auto found = m_statuses.find(m_statusOrder.front());
        m_statusOrder.pop_front();
        buffers.emplace_back(found->second->data(), found->second->size());
        m_inFlight.push_back({std::move(found->second), Kind::Notice, {}});
        m_statuses.erase(found);
    }
}

void ClientConnection::onWritten(const std::error_code& error, std::size_t bytes) {
    if (error) m_closing = true;  // nothing more is started for a connection whose write failed
    std::size_t offset = 0;
    for (Entry& entry : m_inFlight) {
        offset += entry.message->size();
        m_queuedBytes -= entry.message->size();
        if (offset > bytes) {
            keepUnsent(entry);
        } else if (entry.written) {  // written whole, even when a later part of the write failed
            entry.written();
        }
    }
    m_inFlight.clear();
    if (error || m_closed) return shutdown();
    writeQueued();
}

void ClientConnection::keepUnsent(Entry& entry) {
    if (entry.kind != Kind::Conversation) return;
    if (m_ended) {
        m_handler.undelivered(*this, {std::move(entry.message)});
    } else {
        m_unsent.push_back(std::move(entry.message));
    }
}

void ClientConnection::shutdown() {
    if (!m_closed) {
        m_closed = true;
        m_closing = true;
        std::error_code ignored;
        m_timer.cancel();
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }
    // The end runs once, after the write under way has returned, and never inside a caller that
    // may hold the registry's locks.
    if (!m_endPosted && m_inFlight.empty()) {
        m_endPosted = true;
        asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->end(); });
    }
}

bool ClientConnection::heldLargeQueue() const {
    return m_peakQueuedBytes > kTrimAfterBytes;
}

void ClientConnection::end() {
    for (Entry& entry : m_queue) {
        if (entry.kind == Kind::Conversation) m_unsent.push_back(std::move(entry.message));
    }
    m_queue.clear();
    m_statuses.clear();
    m_statusOrder.clear();
    m_queuedBytes = 0;
    m_ended = true;
    m_handler.connectionEnded(*this);
    if (!m_unsent.empty()) m_handler.undelivered(*this, std::exchange(m_unsent, {}));
}

}  // namespace kro::server
