#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kro::server {

// Slows password guessing: every refused sign-in counts against the address it came from and
// the user id it tried; past a few free attempts each further check of either waits twice as
// long as the one before, up to a ceiling. Counts are forgotten after a quiet while, and a
// user id's count by a successful sign-in.
class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        unsigned freePerAddress = 10;
        unsigned freePerUser = 3;
        Clock::duration firstDelay = std::chrono::milliseconds(250);
        Clock::duration maxDelay = std::chrono::seconds(15);
        Clock::duration forgetAfter = std::chrono::minutes(15);
        std::size_t maxEntries = 100000;
    };

    SignInThrottle() = default;
    explicit SignInThrottle(Rules rules) : m_rules(rules) {}

    // How long the next check of this user id from this address waits.
    Clock::duration delayFor(const std::string& address, const std::string& userKey, Clock::time_point now);
    void refused(const std::string& address, const std::string& userKey, Clock::time_point now);
    void succeeded(const std::string& userKey);

private:
    struct Failures {
        unsigned count = 0;
        Clock::time_point last;
    };
    using Table = std::unordered_map<std::string, Failures>;

    unsigned countOf(Table& table, const std::string& key, Clock::time_point now);
    void count(Table& table, const std::string& key, Clock::time_point now);
    Clock::duration delayAfter(unsigned failures, unsigned free) const;
    void forgetOld(Table& table, Clock::time_point now);

    Rules m_rules;
    std::mutex m_mutex;
    Table m_byAddress;
    Table m_byUser;
};

}  // namespace kro::server
