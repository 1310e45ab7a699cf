#pragma once

#include <string>
#include <vector>

namespace kro::server {

// The machine's IPv4 addresses as the interfaces list them, loopback last (and only when there
// is nothing else, so that a machine without a network still answers with one address).
std::vector<std::string> localAddresses();

// The addresses as CR LF ended lines, cut at the last whole line that fits width - 1 bytes.
std::string addressLines(const std::vector<std::string>& addresses, std::size_t width);

}  // namespace kro::server
