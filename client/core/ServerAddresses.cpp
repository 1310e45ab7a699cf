/*
 * Keeps the server's announced addresses from the sign-in answer, marks them from UDP probe
 * answers, and chooses routes from what was learned. reset() starts a fresh list, takeAnswer()
 * fills each entry's answered and direct flags, and the three route queries read only answered
 * entries.
 */
#include "client/core/ServerAddresses.h"

#include <algorithm>

#include "protocol/MemberList.h"
#include "protocol/UdpRecords.h"

namespace kro::client {

void ServerAddresses::reset(std::string_view addressText) {
    m_entries.clear();
    // One entry per line; a host listed twice gives two entries.
    for (std::string& host : memberLines(addressText)) m_entries.push_back({std::move(host)});
}

Buffer ServerAddresses::probeFor(const std::string& host) {
    // The probe names only the host; its other two fields go out empty.
    return buildProbe({host, {}, {}});
}

bool ServerAddresses::takeAnswer(ByteView datagram, const std::vector<std::string>& localIps,
                                 std::uint16_t localPort) {
    ProbeRec answer;
    if (!parseProbe(datagram, answer) || answer.sourceIp.empty()) return false;
    // Direct needs both the seen IP to be one of this machine's and the seen port to equal the
    // local port as decimal text, e.g. 5000 and "5000".
    const bool direct = std::find(localIps.begin(), localIps.end(), answer.sourceIp) != localIps.end() &&
                        answer.sourcePort == std::to_string(localPort);
    for (ServerAddress& entry : m_entries) {
        // Every entry with the answer's host is updated, so duplicates stay alike; an answer
        // naming no listed host still returns true.
        if (entry.host != answer.serverAddress) continue;
        entry.direct = direct;
        entry.answered = true;
        entry.seenIp = answer.sourceIp;
        entry.seenPort = answer.sourcePort;
    }
    return true;
}

std::optional<std::string> ServerAddresses::inviteRoute() const {
    for (const ServerAddress& entry : m_entries) {
        if (entry.answered && !entry.direct) return entry.host;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> ServerAddresses::seenAddress() const {
    const auto route = inviteRoute();
    for (const ServerAddress& entry : m_entries) {
        // Without an invite route, this is simply the first answered entry.
        if (entry.answered && (!route || entry.host == *route)) return std::pair{entry.seenIp, entry.seenPort};
    }
    return std::nullopt;
}

std::optional<FtpRoute> ServerAddresses::ftpRoute() const {
    std::optional<FtpRoute> route;
    for (const ServerAddress& entry : m_entries) {
        // The loop never stops early, so the last matching entry wins.
        if (entry.answered && entry.direct) route = FtpRoute{entry.host, false};
    }
    if (route) return route;
    for (const ServerAddress& entry : m_entries) {
        if (entry.answered) route = FtpRoute{entry.host, true};
    }
    return route;
}

}  // namespace kro::client
