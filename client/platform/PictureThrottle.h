#pragma once

#include <chrono>
#include <optional>

namespace kro::client {

// Passes pictures on at a set rate from a source that delivers faster, so the surplus is dropped
// before anything is spent on it. A source at or below the rate passes whole, and a source that
// paused does not get a burst afterwards.
class PictureThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit PictureThrottle(int picturesPerSecond);
    bool admit(Clock::time_point arrival);

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_nextDue;
};

}  // namespace kro::client
