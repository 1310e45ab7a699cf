/*
 * Each LoadClient keeps itself alive through shared_from_this in its pending handlers, and each
 * handler first checks m_closed, so after close() or hangUp() nothing more is sent, read or
 * reported. start binds, connects, sends the sign-in message and begins reading; reads feed the
 * framer, whose first sign-in answer goes to signedIn and every other frame to received. Writes
 * are serialized: one async_write at a time, the rest queued.
 */
#include "LoadClient.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"

namespace kro::load {

Logins::Logins(std::string_view password)
    : m_cipherPassword(TextCipher(kDefaultCipherPassPhrase).EncryptText(password)) {}

Buffer Logins::operator()(const std::string& userId, std::uint8_t relogin) const {
    return buildLogin({userId, m_cipherPassword, relogin});
}

LoadClient::LoadClient(asio::io_context& io, std::string userId, std::size_t index, const Events& events)
    : m_socket(io), m_userId(std::move(userId)), m_index(index), m_events(events) {}

void LoadClient::start(const Route& route, Buffer login) {
    m_started = Clock::now();
    // A bind error is reported through fail, and nothing is connected.
    if (const auto error = bindToSource(route)) return fail("bind: " + error.message());
    auto message = std::make_shared<const Buffer>(std::move(login));
    m_socket.async_connect(route.server, [self = shared_from_this(), message](const std::error_code& error) {
        if (self->m_closed) return;
        if (error) return self->fail("connect: " + error.message());
        std::error_code ignored;  // a connection reset this early shows at the first read
        // No delay, so small chats go out at once instead of being held back to be coalesced.
        self->m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // The sign-in message goes first, then reading starts to catch its answer.
        self->send(message);
        self->readSome();
    });
}

// A server may limit connections per address; a company's clients come from many.
std::error_code LoadClient::bindToSource(const Route& route) {
    std::error_code error;
    if (route.sources.empty()) return error;
    // The socket must be open before bind; port 0 lets the system choose the port.
    m_socket.open(route.server.protocol(), error);
    if (!error) m_socket.bind({route.sources[m_index % route.sources.size()], 0}, error);
    return error;
}

void LoadClient::send(std::shared_ptr<const Buffer> message) {
    if (m_closed) return;
    m_queue.push_back(std::move(message));
    // A write already under way picks up the queue when it completes.
    if (m_inFlight.empty()) writeNext();
}

void LoadClient::hangUp() {
    if (m_closed) return;
    m_closed = true;
    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void LoadClient::close() {
    m_closed = true;
    std::error_code ignored;
    m_socket.close(ignored);
}

void LoadClient::fail(const std::string& why) {
    if (m_closed) return;
    // Closing before the event makes it fire at most once: a second failure sees m_closed.
    close();
    m_events.failed(*this, why);
}

void LoadClient::writeNext() {
    if (m_queue.empty()) return;
    std::vector<asio::const_buffer> buffers;
    // Up to 256 queued messages go out in one gathered write; m_inFlight keeps their buffers alive
    // until it completes.
    while (!m_queue.empty() && buffers.size() < 256) {
        buffers.emplace_back(m_queue.front()->data(), m_queue.front()->size());
        m_inFlight.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    asio::async_write(m_socket, buffers, [self = shared_from_this()](const std::error_code& error, std::size_t) {
        // Cleared first, so that an empty m_inFlight means no write is outstanding and send may
        // start the next one.
        self->m_inFlight.clear();
        if (self->m_closed) return;
        if (error) return self->fail("write: " + error.message());
        self->writeNext();
    });
}

void LoadClient::readSome() {
    auto room = m_framer.prepare(64 * 1024);
    m_socket.async_read_some(asio::buffer(room.data(), room.size()),
                             [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                                 if (self->m_closed) return;
                                 if (error) return self->fail("read: " + error.message());
                                 self->onRead(bytes);
                             });
}

void LoadClient::onRead(std::size_t bytes) {
    m_framer.commit(bytes);
    Frame frame;
    Framer::Result result = Framer::Result::NeedMore;
    // The handlers may close this client; then nothing more is read.
    while (!m_closed && (result = m_framer.next(frame)) == Framer::Result::Frame) {
        // Only the first suclog or faillog is the sign-in answer; any later one goes to received
        // like other frames.
        if (!m_answered && (frame.command == Command::SucLog || frame.command == Command::FailLog)) {
            m_answered = true;
            m_signedIn = frame.command == Command::SucLog;
            m_events.signedIn(*this, Clock::now() - m_started, m_signedIn);
        } else {
            m_events.received(*this, frame);
        }
    }
    if (m_closed) return;
    if (result == Framer::Result::Error) return fail(m_framer.error());
    // A stuck reader stops here, leaving the server's further data unread.
    if (m_answered && !m_readsAfterSignIn) return;
    readSome();
}

}  // namespace kro::load
