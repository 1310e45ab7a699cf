#include "client/platform/PictureThrottle.h"

#include <algorithm>

namespace kro::client {

PictureThrottle::PictureThrottle(int picturesPerSecond)
    : m_interval(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                 std::max(picturesPerSecond, 1)) {}

// A picture a little early still counts for its turn, so that a source's jitter does not make the
// rate drop to the next lower divisor of its own.
bool PictureThrottle::admit(Clock::time_point arrival) {
    if (m_nextDue && arrival < *m_nextDue - m_interval / 4) return false;
    const bool fellBehind = !m_nextDue || *m_nextDue + m_interval < arrival;
    m_nextDue = fellBehind ? arrival + m_interval : *m_nextDue + m_interval;
    return true;
}

}  // namespace kro::client
