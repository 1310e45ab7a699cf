#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kro::server {

// Passes at most a number of lines of one kind per second to the log; the lines it holds back
// are counted and the count goes out with the next line of that kind that passes. For lines any
// connection can cause, so that a flood of bad messages cannot flood the log, nor hide lines of
// another kind.
class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string&)>;

    LogLimiter(Sink sink, std::size_t linesPerSecond);

    void log(std::string_view kind, const std::string& line, Clock::time_point now = Clock::now());

private:
    struct Window {
        Clock::time_point start;
        std::size_t passed = 0;
        std::size_t held = 0;
    };

    Sink m_sink;
    std::size_t m_linesPerSecond;
    std::mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
};

}  // namespace kro::server
