#pragma once

#include <cstdint>
#include <string>

#include "protocol/Bytes.h"

namespace kro::client {

enum class SocksVersion { Socks4, Socks4A, Socks5 };

struct SocksRequest {
    SocksVersion version = SocksVersion::Socks5;
    std::string targetHost;  // SOCKS4: a dotted IPv4 address; SOCKS4A and SOCKS5: any host name
    std::uint16_t targetPort = 0;
    std::string user;        // SOCKS5: a non-empty user selects user name and password
    std::string password;
};

// The client side of a SOCKS4, SOCKS4A or SOCKS5 handshake as a pure state machine over bytes:
// start() gives the first bytes to send, feed() takes what the proxy answered. Once Done, the
// connection carries the protocol to the target; bytes the proxy sent beyond its answer are kept.
class SocksHandshake {
public:
    enum class Step { NeedMore, Send, Done, Failed };

    explicit SocksHandshake(SocksRequest request);

    Buffer start();
    Step feed(ByteView received, Buffer& toSend);

    const std::string& error() const { return m_error; }
    // What arrived after the proxy's last answer: already the target's bytes.
    const Buffer& leftover() const { return m_leftover; }

private:
    enum class State { Socks4Reply, MethodChoice, AuthReply, ConnectReply, Done, Failed };

    Step fail(std::string reason);
    Buffer connectRequest() const;
    Step onConnectReply5(Buffer& toSend);

    SocksRequest m_request;
    State m_state;
    Buffer m_input;
    Buffer m_leftover;
    std::string m_error;
};

}  // namespace kro::client
