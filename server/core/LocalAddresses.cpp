/*
 * Lists the machine's non-loopback IPv4 addresses as text and packs them into CR LF lines that fit
 * a fixed-width field.
 */
#include "server/core/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kro::server {

std::vector<std::string> localAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (ntohl(address->sin_addr.s_addr) >> 24 == 127) continue;
            char text[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
                addresses.emplace_back(text);
        }
        freeifaddrs(list);
    }
    if (addresses.empty()) addresses.emplace_back("127.0.0.1");
    return addresses;
}

std::string addressLines(const std::vector<std::string>& addresses, std::size_t width) {
    std::string text;
    for (const auto& address : addresses) {
        // Each line costs its length plus 2, and the total must stay within width - 1. With width
        // 51, three 12-character addresses take 42 bytes and a fourth would need 56, so the loop
        // stops there.
        if (text.size() + address.size() + 2 > width - 1) break;
        text += address + "\r\n";
    }
    return text;
}

}  // namespace kro::server
