#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kro::server {

// Hashes many passwords on several threads: each hash costs the same few milliseconds as at a
// sign-in, so thousands of accounts take as many times that, divided by the threads. The hashes
// come in the order of the passwords. A missing password gets the hash of a random secret that
// nobody knows: the account refuses every password until one is set.
std::vector<std::string> hashPasswords(const std::vector<std::optional<std::string>>& passwords,
                                       unsigned threads);

}  // namespace kro::server
