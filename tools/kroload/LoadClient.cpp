#include "LoadClient.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

namespace kro::load {

LoadClient::LoadClient(asio::io_context& io, std::string userId, std::size_t index, const Events& events)
    : m_socket(io), m_userId(std::move(userId)), m_index(index), m_events(events) {}

void LoadClient::start(const asio::ip::tcp::endpoint& server, Buffer login) {
    auto message = std::make_shared<const Buffer>(std::move(login));
    m_socket.async_connect(server, [self = shared_from_this(), message](const std::error_code& error) {
        if (error) return self->m_events.failed(*self, "connect: " + error.message());
        self->m_socket.set_option(asio::ip::tcp::no_delay(true));
        self->m_loginSent = Clock::now();
        self->send(message);
        self->readSome();
    });
}

void LoadClient::send(std::shared_ptr<const Buffer> message) {
    m_queue.push_back(std::move(message));
    if (m_inFlight.empty()) writeNext();
}

void LoadClient::writeNext() {
    if (m_queue.empty()) return;
    std::vector<asio::const_buffer> buffers;
    while (!m_queue.empty() && buffers.size() < 256) {
        buffers.emplace_back(m_queue.front()->data(), m_queue.front()->size());
        m_inFlight.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    asio::async_write(m_socket, buffers, [self = shared_from_this()](const std::error_code& error, std::size_t) {
        self->m_inFlight.clear();
        if (error) return self->m_events.failed(*self, "write: " + error.message());
        self->writeNext();
    });
}

void LoadClient::readSome() {
    auto room = m_framer.prepare(64 * 1024);
    m_socket.async_read_some(asio::buffer(room.data(), room.size()),
                             [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                                 if (error) return self->m_events.failed(*self, "read: " + error.message());
                                 self->m_framer.commit(bytes);
                                 Frame frame;
                                 Framer::Result result;
                                 while ((result = self->m_framer.next(frame)) == Framer::Result::Frame) {
                                     if (!self->m_signedIn && (frame.command == Command::SucLog ||
                                                               frame.command == Command::FailLog)) {
                                         self->m_signedIn = frame.command == Command::SucLog;
                                         self->m_events.signedIn(*self, Clock::now() - self->m_loginSent,
                                                                 self->m_signedIn);
                                     } else {
                                         self->m_events.received(*self, frame);
                                     }
                                 }
                                 if (result == Framer::Result::Error) {
                                     return self->m_events.failed(*self, self->m_framer.error());
                                 }
                                 self->readSome();
                             });
}

}  // namespace kro::load
