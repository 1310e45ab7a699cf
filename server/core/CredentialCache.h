#pragma once

#include <sodium.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kro::server {

// Remembers, in memory only, that a password matched a stored hash, as a MAC under a key made
// at start. A user who signs in again (after a lost connection, say) is then checked in
// microseconds instead of a full hash. An entry counts only for the very hash it was made
// against, so a changed password, here or by another process, always takes the full check.
class CredentialCache {
public:
    CredentialCache();

    bool matches(const std::string& userKey, const std::string& storedHash, std::string_view password) const;
    void remember(const std::string& userKey, const std::string& storedHash, std::string_view password);

private:
    using Mac = std::array<unsigned char, crypto_generichash_BYTES>;
    struct Entry {
        std::string storedHash;
        Mac mac;
    };

    Mac macOf(const std::string& storedHash, std::string_view password) const;

    std::array<unsigned char, crypto_generichash_KEYBYTES> m_key{};
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace kro::server
