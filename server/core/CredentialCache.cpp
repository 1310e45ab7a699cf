/*
 * Remembers, per user, the stored hash that a password was last confirmed against, together with a
 * keyed BLAKE2b MAC of that hash and password. The key is random for each process, so an entry has
 * no meaning outside this run.
 */
#include "server/core/CredentialCache.h"

#include <stdexcept>

namespace kro::server {
namespace {

// More users than any company directory; past this the cache starts afresh.
constexpr std::size_t kMaxEntries = 200000;

}  // namespace

CredentialCache::CredentialCache() {
    // randombytes_buf needs sodium_init to have succeeded, so a failure stops construction.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    randombytes_buf(m_key.data(), m_key.size());
}

CredentialCache::Mac CredentialCache::macOf(const std::string& storedHash, std::string_view password) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.data(), m_key.size(), crypto_generichash_BYTES);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(storedHash.data()),
                              storedHash.size() + 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                              password.size());
    Mac mac{};
    crypto_generichash_final(&state, mac.data(), mac.size());
    return mac;
}

bool CredentialCache::matches(const std::string& userKey, const std::string& storedHash,
                              std::string_view password) const {
    // The MAC is computed before the lock is taken, so the lock covers only the lookup.
    const Mac mac = macOf(storedHash, password);
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(userKey);
    return found != m_entries.end() && found->second.storedHash == storedHash &&
           sodium_memcmp(found->second.mac.data(), mac.data(), mac.size()) == 0;
}

void CredentialCache::remember(const std::string& userKey, const std::string& storedHash,
                               std::string_view password) {
    const Mac mac = macOf(storedHash, password);
    std::lock_guard lock(m_mutex);
    // At the limit the cache is emptied, and each user takes the full check again until remembered
    // once more.
    if (m_entries.size() >= kMaxEntries) m_entries.clear();
    m_entries[userKey] = {storedHash, mac};
}

}  // namespace kro::server
