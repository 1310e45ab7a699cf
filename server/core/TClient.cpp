/*
 * Runs one TCP connection on its io_context. It waits for readability, reads what is there into
 * the framer, and hands each whole frame to the handler, which may pause reading until resume().
 * Outgoing messages go through enqueue() into a byte-limited queue. writeQueued() gathers up to 64
 * of them, plus one pending status notice per user key, into one async_write, and onWritten()
 * settles them before the next write starts. Calls from other threads are posted to the
 * connection's executor. shutdown() closes the socket once, and end() runs after any write under
 * way has returned, handing conversation messages that were never written back to the handler.
 */
#include "server/core/TClient.h"

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <utility>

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

TClient::TClient(asio::ip::tcp::socket socket, ConnectionHandler& handler, std::uint64_t id, std::size_t shard)
    : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_handler(handler), m_id(id), m_shard(shard) {
    // remote_endpoint fails when the peer is already gone; PeerIP then stays empty and PeerPort 0.
    std::error_code error;
    const auto remote = m_socket.remote_endpoint(error);
    if (!error) {
        PeerIP = remote.address().to_string();
        PeerPort = remote.port();
    }
    // Failures of these socket options are ignored; the connection works without them.
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    // Reads happen only after readiness; a spurious wake-up must not block the I/O thread.
    m_socket.non_blocking(true, error);
}

void TClient::start(Clock::duration signInLimit) {
    // The deadline is armed before the first read, so a client that connects and never sends is
    // still closed.
    armSignInDeadline(signInLimit);
    readSome();
}

void TClient::readSome() {
    m_socket.async_wait(asio::ip::tcp::socket::wait_read,
                        [self = shared_from_this()](const std::error_code& error) { self->onReadable(error); });
}

void TClient::onReadable(const std::error_code& waitError) {
    // A wake-up after close still goes through shutdown(), so the end is posted once no write is
    // under way.
    if (m_closed) return shutdown();
    std::error_code error = waitError;
    std::size_t bytes = 0;
    if (!error) {
        // available() may report 0, at end of stream, or far more than one read should take.
        // Clamping makes room of 1 KiB to 256 KiB: 100 bytes available gives 1024 bytes of room,
        // and 1 MiB gives 256 KiB, with the rest read on the next wake-up.
        const std::size_t available = std::clamp(m_socket.available(error), kMinRead, kMaxRead);
        auto room = m_framer.prepare(available);
        bytes = m_socket.read_some(asio::buffer(room.data(), room.size()), error);
    }
    // A spurious wake-up reads nothing and commits nothing; the connection just waits again.
    if (error == asio::error::would_block || error == asio::error::try_again) return readSome();
    if (error) return shutdown();
    m_framer.commit(bytes);
    processFrames();
}

void TClient::processFrames() {
    Frame frame;
    Framer::Result result = Framer::Result::NeedMore;
    // Frames are handled in arrival order. The loop stops at close, at a pause the handler asks
    // for, or when the framer has no whole frame left or reports an error.
    while (!m_closed && !m_paused && (result = m_framer.next(frame)) == Framer::Result::Frame) {
        m_paused = m_handler.handleFrame(*this, frame) == ConnectionHandler::Next::Pause;
    }
    if (m_closed) return shutdown();
    // While paused the socket is not waited on, so unread bytes stay in the kernel until resume().
    if (m_paused) return;
    if (result == Framer::Result::Error) {
        m_handler.connectionLog(*this, "closed: " + m_framer.error());
        return shutdown();
    }
    // The buffer is trimmed only after every whole frame has been taken out of it.
    m_framer.releaseIdleBuffer(kKeptReadBuffer);
    readSome();
}

void TClient::resume() {
    // Posting lets any thread resume. The paused check makes a second or late resume do nothing.
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
        if (self->m_closed || !self->m_paused) return;
        self->m_paused = false;
        self->processFrames();
    });
}

bool TClient::deliver(SharedBuffer message, Kind kind) {
    // true only means the message was posted. If the connection closes before the post runs,
    // enqueue() passes the message to keepUnsent(), which keeps only conversations.
    if (closing()) return false;
    asio::post(m_socket.get_executor(), [self = shared_from_this(), message = std::move(message), kind]() mutable {
        self->enqueue({std::move(message), kind, {}});
    });
    return true;
}

void TClient::send(SharedBuffer message, std::function<void()> written) {
    // Runs on the connection's thread, so the message is queued behind this connection's earlier
    // answers. written runs only once the whole message is written without error.
    enqueue({std::move(message), Kind::Notice, std::move(written)});
}

void TClient::kick(SharedBuffer message, Clock::duration flushLimit) {
    asio::post(m_socket.get_executor(), [self = shared_from_this(), message = std::move(message), flushLimit]() mutable {
        // Only the first kick counts; later messages are refused once a close is pending.
        if (self->m_closed || self->m_closeWhenFlushed) return;
        self->enqueue({std::move(message), Kind::Notice, {}});
        self->m_closeWhenFlushed = true;
        // A reader that does not take its last messages in time is not waited for.
        self->startTimer(flushLimit, {});
        // With nothing queued, writeQueued() finds no work and closes at once.
        self->writeQueued();
    });
}

void TClient::close() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->shutdown(); });
}

void TClient::armSignInDeadline(Clock::duration limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    // For a 30-second limit the log line reads "closed after 30 s without a sign-in".
    startTimer(limit, "sign-in time-out: closed after " + std::to_string(seconds) + " s without a sign-in");
}

// The timer is shared with kick's flush limit, so this cancels whichever wait is pending.
void TClient::disarmSignInDeadline() { m_timer.cancel(); }

void TClient::startTimer(Clock::duration limit, std::string why) {
    m_timer.expires_after(limit);
    m_timer.async_wait([self = shared_from_this(), why = std::move(why)](const std::error_code& error) {
        // An error means the wait was cancelled or replaced, not that the limit passed.
        if (error || self->m_closed) return;
        if (!why.empty()) self->m_handler.connectionLog(*self, why);
        self->shutdown();
    });
}

void TClient::enqueue(Entry entry) {
    // keepUnsent() keeps only conversation messages; everything else refused here is dropped.
    if (m_closed || m_closeWhenFlushed) return keepUnsent(entry);
    if (overLimit(entry.message->size())) return keepUnsent(entry);
    m_queuedBytes += entry.message->size();
    m_queue.push_back(std::move(entry));
    writeQueued();
}

void TClient::queueStatus(const std::string& userKey, const SharedBuffer& message) {
    // One notice per user key waits at a time. A newer notice replaces the older one in place,
    // keeping its place in the order. For example, a 100-byte notice replaced by a 120-byte one
    // adds 20 to the queued bytes.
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

bool TClient::overLimit(std::size_t bytes) {
    // The count covers both queued and in-flight bytes, since onWritten() subtracts only when a
    // write returns. With 31 MiB counted, a 2 MiB message goes over 32 MiB and closes the
    // connection.
    if (m_queuedBytes + bytes <= kMaxQueuedBytes) return false;
    m_handler.connectionLog(*this, "slow reader: closed, the client does not read its messages");
    shutdown();
    return true;
}

void TClient::writeQueued() {
    // A non-empty m_inFlight means an async_write is pending; only one runs at a time.
    if (!m_inFlight.empty() || m_closed) return;
    std::vector<asio::const_buffer> buffers;
    while (!m_queue.empty() && m_inFlight.size() < kMaxGather) {
        buffers.emplace_back(m_queue.front().message->data(), m_queue.front().message->size());
        m_inFlight.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    // Status notices take only the slots left over, so at most 64 entries go out per write.
    gatherStatuses(buffers);
    // Nothing is left to write. A pending kick closes the connection here, after its last message
    // has gone out.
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
void TClient::gatherStatuses(std::vector<asio::const_buffer>& buffers) {
    while (!m_statusOrder.empty() && m_inFlight.size() < kMaxGather) {
        // Each key in m_statusOrder has exactly one entry in m_statuses, so found is never the end
        // iterator. queueStatus(), this loop and end() all change the two together.
        const auto found = m_statuses.find(m_statusOrder.front());
        m_statusOrder.pop_front();
        buffers.emplace_back(found->second->data(), found->second->size());
        // The notice's bytes stay counted until onWritten() subtracts them.
        m_inFlight.push_back({std::move(found->second), Kind::Notice, {}});
        m_statuses.erase(found);
    }
}

void TClient::onWritten(const std::error_code& error, std::size_t bytes) {
    std::size_t offset = 0;
    // The entry sizes are summed in write order; an entry whose end lies past the bytes written
    // was not fully sent. Take sizes 100, 200 and 50 with 250 bytes written: the first completes,
    // and the second (end 300) and the third (end 350) go to keepUnsent().
    for (Entry& entry : m_inFlight) {
        offset += entry.message->size();
        // Every in-flight byte leaves the count, whether or not it was sent.
        m_queuedBytes -= entry.message->size();
        if (offset > bytes) {
            keepUnsent(entry);
        } else if (entry.written && !error) {
            entry.written();
        }
    }
    m_inFlight.clear();
    // With m_inFlight now empty, shutdown() can post the end.
    if (error || m_closed) return shutdown();
    writeQueued();
}

void TClient::keepUnsent(Entry& entry) {
    // Only conversation messages are kept; notices and status updates are dropped.
    if (entry.kind != Kind::Conversation) return;
    // Before end() they collect in m_unsent for it; after end() each one goes to the handler at
    // once.
    if (m_ended) {
        m_handler.undelivered(*this, {std::move(entry.message)});
    } else {
        m_unsent.push_back(std::move(entry.message));
    }
}

void TClient::shutdown() {
    // The closing steps run once; later calls only try to post the end.
    if (!m_closed) {
        m_closed = true;
        m_closing = true;
        std::error_code ignored;
        m_timer.cancel();
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        // Closing makes a pending async_write return with an error. Its onWritten() calls
        // shutdown() again, and that call posts the end.
        m_socket.close(ignored);
    }
    // The end runs once, after the write under way has returned, and never inside a caller that
    // may hold the registry's locks.
    if (!m_endPosted && m_inFlight.empty()) {
        m_endPosted = true;
        asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->end(); });
    }
}

void TClient::end() {
    // Queued conversation messages are handed back with those kept from interrupted writes.
    for (Entry& entry : m_queue) {
        if (entry.kind == Kind::Conversation) m_unsent.push_back(std::move(entry.message));
    }
    m_queue.clear();
    m_statuses.clear();
    m_statusOrder.clear();
    m_queuedBytes = 0;
    // From here on, keepUnsent() reports each message directly instead of collecting it.
    m_ended = true;
    // The handler learns of the end before it is given the undelivered messages.
    m_handler.connectionEnded(*this);
    // exchange leaves m_unsent empty, so the same messages are never reported twice.
    if (!m_unsent.empty()) m_handler.undelivered(*this, std::exchange(m_unsent, {}));
}

}  // namespace kro
