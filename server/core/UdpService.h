#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <QString>

#include <array>
#include <memory>
#include <thread>

#include "server/core/ConnectionRegistry.h"
#include "server/core/SessionObserver.h"

namespace kro::server {

// The UDP endpoint: answers address probes and relays call invitations to the invited user's TCP
// connections, with the inviter's public address written in.
class UdpService {
public:
    UdpService(ConnectionRegistry& registry, SessionObserver& observer);
    ~UdpService();

    // Port 0 picks a free port (tests).
    bool start(std::uint16_t port, QString* error);
    void stop();
    std::uint16_t port() const { return m_port; }

    // One datagram as it arrived from source; what to send back (empty: nothing).
    Buffer handleDatagram(ByteView datagram, const asio::ip::udp::endpoint& source);

private:
    void receive();
    void relayInvitation(ByteView datagram, const asio::ip::udp::endpoint& source);

    ConnectionRegistry& m_registry;
    SessionObserver& m_observer;
    asio::io_context m_io{1};
    std::unique_ptr<asio::ip::udp::socket> m_socket;
    std::thread m_thread;
    asio::ip::udp::endpoint m_source;
    // Larger than any datagram of the protocol; what does not fit is not ours.
    std::array<std::byte, 2048> m_datagram{};
    std::uint16_t m_port = 0;
};

}  // namespace kro::server
