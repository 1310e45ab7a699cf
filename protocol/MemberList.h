#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kro {

// The member list of a multi-user conversation: every user id followed by CR LF. A line ends at
// CR LF only; empty lines do not count.
std::vector<std::string> memberLines(std::string_view list);
std::string memberListText(std::span<const std::string> ids);

}  // namespace kro
