#pragma once

#include <string>
#include <string_view>

namespace kro::server {

// Passwords are kept as salted argon2id hashes. The cost is chosen so that one check takes a few
// milliseconds: sign-ins run on the connection threads.
std::string hashPassword(std::string_view password);

// Whether a stored PassWd value is a hash; anything else is a password imported in plain text.
bool isPasswordHash(std::string_view stored);

bool verifyPassword(std::string_view stored, std::string_view password);

}  // namespace kro::server
