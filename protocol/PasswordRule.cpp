/*
 * Checks a password in a fixed order (empty, longer than kMaxPasswordBytes, contains NUL) and
 * returns the first refusal text that applies.
 */
#include "protocol/PasswordRule.h"

namespace kro {

std::optional<std::string> passwordProblem(std::string_view password) {
    if (password.empty()) return std::string(kPasswordEmpty);
    if (password.size() > kMaxPasswordBytes) return std::string(kPasswordTooLong);
    if (password.find('\0') != std::string_view::npos) return std::string("The password must not contain a NUL character.");
    return std::nullopt;
}

}  // namespace kro
