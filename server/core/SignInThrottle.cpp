/*
 * Counts refused sign-ins in two tables under one mutex, one keyed by address and one by user key.
 * delayFor reads both tables and returns the longer delay. refused adds one to both, and succeeded
 * erases only the user entry. An entry quiet for forgetAfter reads as zero and starts over when
 * counted again.
 */
#include "server/core/SignInThrottle.h"

#include <algorithm>
#include <vector>

namespace kro::server {

unsigned SignInThrottle::countOf(Table& table, const std::string& key, Clock::time_point now) {
    const auto found = table.find(key);
    if (found == table.end()) return 0;
    // An expired entry is erased while it is read, which is why this runs under the lock.
    if (now - found->second.last >= m_rules.forgetAfter) {
        table.erase(found);
        return 0;
    }
    return found->second.count;
}

SignInThrottle::Clock::duration SignInThrottle::delayAfter(unsigned failures, unsigned free) const {
    if (failures < free) return Clock::duration::zero();
    // For example, with freePerUser 3 and firstDelay 250 ms, 3 failures give 250 ms, 4 give 500 ms
    // and 5 give 1 s. 9 failures would give 16 s, capped at maxDelay, 15 s. Capping the doublings
    // at 20 keeps the shift in range.
    const unsigned doublings = std::min(failures - free, 20u);
    return std::min(m_rules.firstDelay * (1u << doublings), m_rules.maxDelay);
}

SignInThrottle::Clock::duration SignInThrottle::delayFor(const std::string& address,
                                                         const std::string& userKey, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    return std::max(delayAfter(countOf(m_byAddress, address, now), m_rules.freePerAddress),
                    delayAfter(countOf(m_byUser, userKey, now), m_rules.freePerUser));
}

void SignInThrottle::refused(const std::string& address, const std::string& userKey, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    count(m_byAddress, address, now);
    count(m_byUser, userKey, now);
}

void SignInThrottle::succeeded(const std::string& userKey) {
    std::lock_guard lock(m_mutex);
    m_byUser.erase(userKey);
}

void SignInThrottle::count(Table& table, const std::string& key, Clock::time_point now) {
    // A full table is trimmed before a new key can be inserted.
    if (table.size() >= m_rules.maxEntries) forgetOld(table, now);
    Failures& failures = table[key];
    if (failures.count > 0 && now - failures.last >= m_rules.forgetAfter) failures.count = 0;
    ++failures.count;
    failures.last = now;
}

// Keeps the table's memory bounded under a flood of ever new ids; when even recent entries fill
// it, the oldest half goes.
void SignInThrottle::forgetOld(Table& table, Clock::time_point now) {
    std::erase_if(table, [&](const auto& entry) { return now - entry.second.last >= m_rules.forgetAfter; });
    // When expiry alone freed no room, the median of the last-failure times is the cut. Entries at
    // or before the cut are erased, so at least half go, more when times are tied.
    if (table.size() < m_rules.maxEntries) return;
    std::vector<Clock::time_point> times;
    times.reserve(table.size());
    for (const auto& [key, failures] : table) times.push_back(failures.last);
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const Clock::time_point cut = *middle;
    std::erase_if(table, [cut](const auto& entry) { return entry.second.last <= cut; });
}

}  // namespace kro::server
