#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Bytes.h"

namespace kro::client {

// One address the server announced, with what its probe found out.
struct ServerAddress {
    std::string host;
    bool direct = false;    // the server saw the probe come from this machine's own address and port
    bool answered = false;  // an answer to the probe came back
    std::string seenIp;     // where the server saw the probe come from
    std::string seenPort;
    bool operator==(const ServerAddress&) const = default;
};

// Where the file store is reached, and whether the server can connect back to this machine.
struct FtpRoute {
    std::string host;
    bool passive = true;
    bool operator==(const FtpRoute&) const = default;
};

// The server's addresses of the last sign-in answer and their probe results: which of them
// answer over UDP, and which see this machine without address translation in between.
class ServerAddresses {
public:
    // A new list, one entry per line of the answer's address text, none probed yet.
    void reset(std::string_view addressText);
    const std::vector<ServerAddress>& entries() const { return m_entries; }

    // The "cserver" probe for one host.
    static Buffer probeFor(const std::string& host);
    // A datagram that came to the UDP socket: a probe answer updates the hosts it names.
    // False for anything that is not a probe answer.
    bool takeAnswer(ByteView datagram, const std::vector<std::string>& localIps, std::uint16_t localPort);

    // A direct host in active mode if there is one, else an answered host in passive mode; the
    // last of each wins. Nothing when no probe was answered.
    std::optional<FtpRoute> ftpRoute() const;
    // Where invitations go: the first answered host that sees this machine through address
    // translation. Nothing: the sign-in's host.
    std::optional<std::string> inviteRoute() const;
    // How the server sees this machine's UDP socket: through the host invitations go to, else
    // through the first that answered.
    std::optional<std::pair<std::string, std::string>> seenAddress() const;

private:
    std::vector<ServerAddress> m_entries;
};

}  // namespace kro::client
