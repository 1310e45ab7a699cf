/*
 * Keeps the media destination as an IPv4 socket address under a mutex, so another thread can
 * change it while the media thread sends through the borrowed descriptor.
 */
#include "client/calls/DatagramSender.h"

#include <sys/socket.h>

namespace kro::client {

void DatagramSender::setPeer(const QHostAddress& address, quint16 port) {
    bool ipv4 = false;
    const quint32 host = address.toIPv4Address(&ipv4);
    const std::lock_guard lock(m_mutex);
    // An address that is not IPv4, or port 0, leaves no peer, and send then returns false.
    m_hasPeer = ipv4 && port != 0;
    m_peer = {};
    m_peer.sin_family = AF_INET;
    m_peer.sin_port = htons(port);
    m_peer.sin_addr.s_addr = htonl(host);
}

bool DatagramSender::send(ByteView datagram) const {
    sockaddr_in peer{};
    {
        const std::lock_guard lock(m_mutex);
        if (!m_hasPeer || m_descriptor < 0) return false;
        // The lock covers only this copy, not the system call.
        peer = m_peer;
    }
    // Does not block; true only when the whole datagram went out.
    return ::sendto(m_descriptor, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer),
                    sizeof peer) == static_cast<ssize_t>(datagram.size());
}

}  // namespace kro::client
