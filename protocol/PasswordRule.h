#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kro {

// The sign-in record has 20 characters for the cipher text, which holds a password of at most 7
// bytes (8 bytes already need 24 characters).
inline constexpr std::size_t kMaxPasswordBytes = 7;

inline constexpr std::string_view kPasswordTooLong =
    "The password is too long: at most 7 characters (7 bytes) are allowed.";

inline constexpr std::string_view kPasswordEmpty = "The password must not be empty.";

// Where a password is set (administration, own password change): the reason it is refused, or
// nothing when it is fine.
std::optional<std::string> passwordProblem(std::string_view password);

}  // namespace kro
