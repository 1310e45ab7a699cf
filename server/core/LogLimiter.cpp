/*
 * Counts lines per kind in one-second windows under a mutex and forwards to the sink only those
 * within the limit.
 */
#include "server/core/LogLimiter.h"

#include <utility>

namespace kro::server {

LogLimiter::LogLimiter(Sink sink, std::size_t linesPerSecond)
    : m_sink(std::move(sink)), m_linesPerSecond(linesPerSecond) {}

void LogLimiter::log(std::string_view kind, const std::string& line, Clock::time_point now) {
    std::size_t held = 0;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(kind);
        if (found == m_windows.end()) found = m_windows.emplace(std::string(kind), Window{now}).first;
        Window& window = found->second;
        // Fixed windows: the count restarts a full second after the window began, not a second
        // after each line.
        if (now - window.start >= std::chrono::seconds(1)) {
            window.start = now;
            window.passed = 0;
        }
        if (window.passed >= m_linesPerSecond) {
            ++window.held;
            return;
        }
        ++window.passed;
        held = std::exchange(window.held, 0);
    }
    // The sink runs outside the lock. With a limit of 5 and 8 lines in one window, 3 are held, and
    // the next line that passes says so.
    m_sink(held == 0 ? line : line + " (" + std::to_string(held) + " similar lines held back)");
}

}  // namespace kro::server
