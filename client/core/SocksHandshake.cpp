/*
 * Builds the client's SOCKS handshake messages and reads the proxy's replies without touching a
 * socket. The constructor picks the first reply state from the version, start() gives the opening
 * request, and each feed() call gathers received bytes in m_input until a whole reply is there,
 * then either asks for the next message, finishes, or fails. A failure is final and error() holds
 * its reason; after Done, leftover() holds whatever the proxy sent past its last reply.
 */
#include "client/core/SocksHandshake.h"

#include <arpa/inet.h>

#include <algorithm>

namespace kro::client {
namespace {

constexpr std::uint8_t kSocks4 = 4;
constexpr std::uint8_t kSocks5 = 5;
constexpr std::uint8_t kConnect = 1;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kUserPassword = 2;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
// The SOCKS4 reply has a fixed size: version, status, two port bytes and four address bytes.
constexpr std::size_t kSocks4ReplySize = 8;

void put(Buffer& out, std::uint8_t value) { out.push_back(static_cast<std::byte>(value)); }
void put(Buffer& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}
// Network byte order, high byte first: port 7412 goes out as 0x1C then 0xF4.
void putPort(Buffer& out, std::uint16_t port) {
    put(out, static_cast<std::uint8_t>(port >> 8));
    put(out, static_cast<std::uint8_t>(port & 0xFF));
}
// No bounds check; every caller tests m_input's size first.
std::uint8_t at(const Buffer& in, std::size_t i) { return std::to_integer<std::uint8_t>(in[i]); }

std::string socks4Refusal(std::uint8_t code) {
    switch (code) {
        case 91:
            return "the request was rejected or failed";
        case 92:
            return "the proxy could not reach the identification service";
        case 93:
            return "the identification service did not confirm the user";
        default:
            return "unknown answer " + std::to_string(code);
    }
}

std::string socks5Refusal(std::uint8_t code) {
    static const char* const kReasons[] = {"",
                                           "general failure",
                                           "connection not allowed by its rules",
                                           "network unreachable",
                                           "host unreachable",
                                           "connection refused by the target",
                                           "time-to-live expired",
                                           "command not supported",
                                           "address type not supported"};
    // Entry 0 is never shown, because success never reaches here; codes above 8 read "unknown
    // answer N".
    return code < std::size(kReasons) ? kReasons[code] : "unknown answer " + std::to_string(code);
}

}  // namespace

// SOCKS4 and SOCKS4A share one state, since both get the same 8-byte reply.
SocksHandshake::SocksHandshake(SocksRequest request)
    : m_request(std::move(request)),
      m_state(m_request.version == SocksVersion::Socks5 ? State::MethodChoice : State::Socks4Reply) {}

Buffer SocksHandshake::start() {
    Buffer out;
    if (m_request.version == SocksVersion::Socks5) {
        // The greeting offers exactly one method, so the proxy can only pick that one or refuse
        // with 0xFF.
        const bool withPassword = !m_request.user.empty();
        put(out, kSocks5);
        put(out, std::uint8_t{1});
        put(out, withPassword ? kUserPassword : kNoAuthentication);
        return out;
    }
    put(out, kSocks4);
    put(out, kConnect);
    putPort(out, m_request.targetPort);
    if (m_request.version == SocksVersion::Socks4) {
        in_addr address{};
        // s_addr is already in network order, so its four bytes are copied in memory order. If the
        // text is not an IPv4 literal, the returned buffer is empty, and every later feed()
        // returns Failed.
        if (inet_pton(AF_INET, m_request.targetHost.c_str(), &address) != 1) {
            fail("SOCKS4 needs the server's IPv4 address, not '" + m_request.targetHost + "'");
            return {};
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
        for (int i = 0; i < 4; ++i) put(out, bytes[i]);
    } else {
        // 0.0.0.1: "resolve the name that follows the user id".
        for (std::uint8_t b : {0, 0, 0, 1}) put(out, b);
    }
    // The user id ends with a zero byte; an empty user sends that byte alone.
    put(out, m_request.user);
    put(out, std::uint8_t{0});
    if (m_request.version == SocksVersion::Socks4A) {
        // SOCKS4A puts the host name after the user id, also ending in a zero byte.
        put(out, m_request.targetHost);
        put(out, std::uint8_t{0});
    }
    return out;
}

// Once Failed, every feed() returns Failed at once without reading its input.
SocksHandshake::Step SocksHandshake::fail(std::string reason) {
    m_state = State::Failed;
    m_error = std::move(reason);
    return Step::Failed;
}

Buffer SocksHandshake::connectRequest() const {
    Buffer out;
    put(out, kSocks5);
    put(out, kConnect);
    put(out, std::uint8_t{0});
    in_addr address{};
    // An IPv4 literal goes as address type 1. Anything else, IPv6 text included, goes as a domain
    // name (type 3): a length byte, then the name cut to 255 bytes.
    if (inet_pton(AF_INET, m_request.targetHost.c_str(), &address) == 1) {
        put(out, std::uint8_t{1});
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
        for (int i = 0; i < 4; ++i) put(out, bytes[i]);
    } else {
        put(out, std::uint8_t{3});
        put(out, static_cast<std::uint8_t>(std::min<std::size_t>(m_request.targetHost.size(), 255)));
        put(out, std::string_view(m_request.targetHost).substr(0, 255));
    }
    putPort(out, m_request.targetPort);
    return out;
}

SocksHandshake::Step SocksHandshake::feed(ByteView received, Buffer& toSend) {
    if (m_state == State::Failed) return Step::Failed;
    // Replies may arrive split over several reads, so bytes are appended before any parsing.
    m_input.insert(m_input.end(), received.begin(), received.end());
    switch (m_state) {
        case State::Socks4Reply: {
            // Example: with 5 bytes here the answer is NeedMore, and they wait in m_input for the
            // rest.
            if (m_input.size() < kSocks4ReplySize) return Step::NeedMore;
            // Status 90 means granted; only byte 1 is checked.
            if (at(m_input, 1) != 90) return fail("SOCKS4: " + socks4Refusal(at(m_input, 1)));
            // Anything after the 8 reply bytes already belongs to the target.
            m_leftover.assign(m_input.begin() + kSocks4ReplySize, m_input.end());
            m_state = State::Done;
            return Step::Done;
        }
        case State::MethodChoice: {
            if (m_input.size() < 2) return Step::NeedMore;
            const std::uint8_t method = at(m_input, 1);
            if (at(m_input, 0) != kSocks5) return fail("the proxy does not speak SOCKS5");
            // The two method bytes are dropped so that the next reply starts at index 0.
            m_input.erase(m_input.begin(), m_input.begin() + 2);
            if (method == kNoAcceptableMethod) {
                // Because only one method was offered, a refusal means the proxy wanted the
                // opposite of it.
                return fail(m_request.user.empty() ? "SOCKS5: the proxy wants a user name and password"
                                                   : "SOCKS5: the proxy takes no user name and password");
            }
            if (method == kUserPassword) {
                // The proxy may choose user name and password even though the greeting offered
                // none; without a user that cannot be met.
                if (m_request.user.empty()) return fail("SOCKS5: the proxy wants a user name and password");
                // put() appends, so the caller's buffer is emptied first. The message is version
                // 1, then the user and the password, each with a length byte and cut to 255 bytes.
                toSend.clear();
                put(toSend, std::uint8_t{1});
                put(toSend, static_cast<std::uint8_t>(std::min<std::size_t>(m_request.user.size(), 255)));
                put(toSend, std::string_view(m_request.user).substr(0, 255));
                put(toSend, static_cast<std::uint8_t>(std::min<std::size_t>(m_request.password.size(), 255)));
                put(toSend, std::string_view(m_request.password).substr(0, 255));
                m_state = State::AuthReply;
                return Step::Send;
            }
            // Any other method code is one the greeting never offered.
            if (method != kNoAuthentication) return fail("SOCKS5: the proxy chose an unknown method");
            toSend = connectRequest();
            m_state = State::ConnectReply;
            return Step::Send;
        }
        case State::AuthReply: {
            if (m_input.size() < 2) return Step::NeedMore;
            // A non-zero status byte means the proxy refused the user name or password.
            if (at(m_input, 1) != 0) return fail("SOCKS5: the proxy refused the user name or password");
            m_input.erase(m_input.begin(), m_input.begin() + 2);
            toSend = connectRequest();
            m_state = State::ConnectReply;
            return Step::Send;
        }
        case State::ConnectReply:
            return onConnectReply5(toSend);
        case State::Done:
        case State::Failed:
            break;
    }
    // Reached only in Done; feeding a finished handshake returns Failed while its state stays
    // Done.
    return Step::Failed;
}

SocksHandshake::Step SocksHandshake::onConnectReply5(Buffer&) {
    // Five bytes are the least needed: version, reply, reserved, address type, and the first
    // address byte, which is the length for a domain name.
    if (m_input.size() < 5) return Step::NeedMore;
    if (at(m_input, 1) != 0) return fail("SOCKS5: " + socks5Refusal(at(m_input, 1)));
    std::size_t addressLength = 0;
    switch (at(m_input, 3)) {
        case 1:
            addressLength = 4;
            break;
        case 3:
            // A domain name is its length byte plus that many bytes.
            addressLength = 1 + at(m_input, 4);
            break;
        case 4:
            addressLength = 16;
            break;
        default:
            return fail("SOCKS5: the proxy answered an unknown address type");
    }
    // Example: an IPv4 reply is 4 + 4 + 2 = 10 bytes, and one with the 5-letter name "proxy" is 4
    // + 6 + 2 = 12.
    const std::size_t size = 4 + addressLength + 2;
    if (m_input.size() < size) return Step::NeedMore;
    m_leftover.assign(m_input.begin() + static_cast<std::ptrdiff_t>(size), m_input.end());
    m_state = State::Done;
    return Step::Done;
}

}  // namespace kro::client
