#include "server/core/TClient.h"

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>

namespace kro {
namespace {

// An idle connection holds no read buffer: it waits for readability, then reads what is there.
constexpr std::size_t kMinRead = 1024;
constexpr std::size_t kMaxRead = 256 * 1024;
// A buffer this small stays between reads; a larger one (after a big message) is given back.
constexpr std::size_t kKeptReadBuffer = 4 * 1024;
// A reader this far behind is stuck or hostile; holding more for it would let one client eat
// the server's memory. Big enough for a sign-in answer with a large directory.
constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;
// Messages gathered into one socket write.
constexpr std::size_t kMaxGather = 64;

}  // namespace

TClient::TClient(asio::ip::tcp::socket socket, ConnectionHandler& handler, std::uint64_t id)
    : m_socket(std::move(socket)), m_handler(handler), m_id(id) {
    std::error_code error;
    const auto remote = m_socket.remote_endpoint(error);
    if (!error) {
        PeerIP = remote.address().to_string();
        PeerPort = remote.port();
    }
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    // Reads happen only after readiness; a spurious wake-up must not block the I/O thread.
    m_socket.non_blocking(true, error);
}

void TClient::start() { readSome(); }

void TClient::readSome() {
    m_socket.async_wait(asio::ip::tcp::socket::wait_read,
                        [self = shared_from_this()](const std::error_code& error) { self->onReadable(error); });
}

void TClient::onReadable(const std::error_code& waitError) {
    std::error_code error = waitError;
    std::size_t bytes = 0;
    if (!error) {
        const std::size_t available = std::clamp(m_socket.available(error), kMinRead, kMaxRead);
        auto room = m_framer.prepare(available);
        bytes = m_socket.read_some(asio::buffer(room.data(), room.size()), error);
    }
    if (error == asio::error::would_block || error == asio::error::try_again) {
        readSome();
        return;
    }
    if (error) {
        shutdown();
        return;
    }
    m_framer.commit(bytes);
    Frame frame;
    Framer::Result result;
    while (!m_closed && (result = m_framer.next(frame)) == Framer::Result::Frame) m_handler.handleFrame(*this, frame);
    if (m_closed) {
        shutdown();
        return;
    }
    if (result == Framer::Result::Error) {
        m_handler.connectionLog(*this, "closed: " + m_framer.error());
        shutdown();
        return;
    }
    m_framer.releaseIdleBuffer(kKeptReadBuffer);
    readSome();
}

void TClient::deliver(SharedBuffer message) {
    asio::post(m_socket.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
        self->enqueue(std::move(message));
    });
}

void TClient::send(SharedBuffer message) { enqueue(std::move(message)); }

void TClient::kick(SharedBuffer message) {
    asio::post(m_socket.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
        self->enqueue(std::move(message));
        self->m_closeWhenFlushed = true;
        if (self->m_inFlight.empty()) self->writeQueued();
    });
}

void TClient::close() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->shutdown(); });
}

void TClient::enqueue(SharedBuffer message) {
    if (m_closed || m_closeWhenFlushed) return;
    m_queuedBytes += message->size();
    if (m_queuedBytes > kMaxQueuedBytes) {
        m_handler.connectionLog(*this, "closed: the client does not read its messages");
        shutdown();
        return;
    }
    m_queue.push_back(std::move(message));
    if (m_inFlight.empty()) writeQueued();
}

void TClient::writeQueued() {
    if (m_queue.empty()) {
        if (m_closeWhenFlushed) shutdown();
        return;
    }
    std::vector<asio::const_buffer> buffers;
    while (!m_queue.empty() && m_inFlight.size() < kMaxGather) {
        buffers.emplace_back(m_queue.front()->data(), m_queue.front()->size());
        m_inFlight.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    asio::async_write(m_socket, buffers, [self = shared_from_this()](const std::error_code& error, std::size_t) {
        self->onWritten(error);
    });
}

void TClient::onWritten(const std::error_code& error) {
    for (const auto& message : m_inFlight) m_queuedBytes -= message->size();
    m_inFlight.clear();
    if (error) {
        shutdown();
        return;
    }
    writeQueued();
}

void TClient::shutdown() {
    if (!m_closed) {
        m_closed = true;
        std::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }
    // The end runs once, after the last handler of this connection has returned.
    if (!m_ended && m_inFlight.empty()) {
        m_ended = true;
        m_handler.connectionEnded(*this);
    }
}

}  // namespace kro
