#include "server/core/PasswordHash.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace kro::server {
namespace {

// About 4 ms per check on the reference machine; the parameters travel inside each hash, so
// raising them later only affects passwords set from then on.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 8u * 1024 * 1024;

void initialiseSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// Constant-time comparison for plain passwords, so timing tells nothing of a stored password.
bool equalPlain(std::string_view stored, std::string_view password) {
    if (stored.size() != password.size()) return false;
    return sodium_memcmp(stored.data(), password.data(), stored.size()) == 0;
}

}  // namespace

std::string hashPassword(std::string_view password) {
    initialiseSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return hash;
}

bool isPasswordHash(std::string_view stored) {
    return stored.starts_with(crypto_pwhash_argon2id_STRPREFIX);
}

bool verifyPassword(std::string_view stored, std::string_view password) {
    initialiseSodium();
    if (!isPasswordHash(stored)) return equalPlain(stored, password);
    const std::string terminated(stored);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace kro::server
