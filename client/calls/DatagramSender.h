#pragma once

#include <QHostAddress>

#include <mutex>
#include <netinet/in.h>

#include "protocol/Bytes.h"

namespace kro::client {

// Sends a call's media from the media thread through the client's one UDP socket, whose
// descriptor it borrows: the peer must see media come from the port the handshake used. The
// destination can change while media flow (a direct path wins).
class DatagramSender {
public:
    explicit DatagramSender(qintptr descriptor) : m_descriptor(int(descriptor)) {}

    void setPeer(const QHostAddress& address, quint16 port);
    // False without a peer or when the system refused it; a lost datagram is not retried.
    bool send(ByteView datagram) const;

private:
    int m_descriptor;
    mutable std::mutex m_mutex;
    sockaddr_in m_peer{};
    bool m_hasPeer = false;
};

}  // namespace kro::client
