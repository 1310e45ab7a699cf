/*
 * Serves the UDP port on its own thread. One receive at a time reads a datagram into a fixed
 * buffer. handleDatagram() decides what to do with it, and any answer is sent back synchronously
 * before the next receive starts. Address probes are echoed with the sender's address stamped in.
 * Call invitations are checked against the registry and passed to every signed-in connection of
 * the invited user. stop() closes the socket on the I/O thread, so the pending receive ends and
 * run() returns before the join.
 */
#include "server/core/UdpService.h"

#include <asio/post.hpp>

#include <algorithm>

#include "protocol/UdpRecords.h"

namespace kro::server {

UdpService::UdpService(ConnectionRegistry& registry, SessionObserver& observer)
    : m_registry(registry), m_observer(observer) {}

UdpService::~UdpService() {
    stop();
}

bool UdpService::start(std::uint16_t port, QString* error) {
    try {
        m_socket =
            std::make_unique<asio::ip::udp::socket>(m_io, asio::ip::udp::endpoint(asio::ip::udp::v4(), port));
        // With port 0 the system picks the port, so the bound port is read back.
        m_port = m_socket->local_endpoint().port();
    } catch (const std::system_error& failure) {
        if (error) *error = QStringLiteral("UDP port %1: %2").arg(port).arg(failure.code().message().c_str());
        m_socket.reset();
        return false;
    }
    // restart() lets run() work again after an earlier stop made it return.
    m_io.restart();
    receive();
    m_thread = std::thread([this] { m_io.run(); });
    return true;
}

void UdpService::stop() {
    if (!m_thread.joinable()) return;
    asio::post(m_io, [this] {
        std::error_code ignored;
        // Closing on the I/O thread avoids touching the socket while a receive handler may be
        // using it.
        m_socket->close(ignored);
    });
    m_thread.join();
    m_socket.reset();
}

void UdpService::receive() {
    m_socket->async_receive_from(
        asio::buffer(m_datagram), m_source, [this](const std::error_code& error, std::size_t size) {
            // Other receive errors do not stop the service; the loop just receives again.
            if (error == asio::error::operation_aborted || !m_socket->is_open()) return;
            if (!error) {
                const Buffer answer = handleDatagram(ByteView(m_datagram).first(size), m_source);
                std::error_code ignored;
                if (!answer.empty()) m_socket->send_to(asio::buffer(answer), m_source, 0, ignored);
            }
            receive();
        });
}

Buffer UdpService::handleDatagram(ByteView datagram, const asio::ip::udp::endpoint& source) {
    const auto command = matchDatagram(datagram);
    // A probe shorter than its record size is ignored. Bytes past the record are dropped from the
    // echo.
    if (command == Command::CServer && datagram.size() >= kProbeDatagramSize) {
        Buffer answer(datagram.begin(), datagram.begin() + kProbeDatagramSize);
        stampProbeSource(answer, source.address().to_string(), source.port());
        return answer;
    }
    if (command == Command::AvInvite && datagram.size() >= kAvInviteDatagramSize)
        relayInvitation(datagram, source);
    return {};
}

// Only a signed-in user may invite, and only from the machine of its own connection: the
// address written into the invitation is where the invited client will send its call.
void UdpService::relayInvitation(ByteView datagram, const asio::ip::udp::endpoint& source) {
    auto message = std::make_shared<Buffer>(datagram.begin(), datagram.begin() + kAvInviteDatagramSize);
    AvInviteRec invite;
    parseAvInvite(*message, invite);
    const std::string sourceIp = source.address().to_string();
    const auto senders = m_registry.signedInAs(upperCased(invite.senderId));
    // Only the address is compared; the sender's UDP port may differ from its TCP port.
    const bool fromSender =
        std::any_of(senders.begin(), senders.end(), [&](const auto& c) { return c->peerIp == sourceIp; });
    if (!fromSender) {
        m_observer.logLine("dropped an invitation from " + sourceIp + " for sender '" + invite.senderId +
                           "', who is not signed in from there");
        return;
    }
    // The source is stamped only after the check, so a relayed invitation always names a machine
    // the sender is signed in from.
    stampInviteSource(*message, sourceIp, source.port());
    const SharedBuffer shared = std::move(message);
    // If the receiver is not signed in, nothing is sent and nothing is logged.
    for (const auto& receiver : m_registry.signedInAs(upperCased(invite.receiverId)))
        receiver->deliver(shared);
}

}  // namespace kro::server
