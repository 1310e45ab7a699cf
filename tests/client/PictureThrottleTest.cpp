/*
 * Tests PictureThrottle, whose admit() passes or drops each frame by its arrival time to keep to a
 * wanted rate. Frames carry computed time points from a default-constructed time point, so no real
 * clock is read. A fixed-seed generator adds jitter, so every run is the same. The tests check the
 * rate passed over ten seconds, the spacing between passed frames, and the rate after a pause.
 */
#include "client/platform/PictureThrottle.h"

#include <gtest/gtest.h>

#include <random>

namespace kro::client {
namespace {

using namespace std::chrono_literals;
using Clock = PictureThrottle::Clock;

struct ThrottleCase {
    const char* name;
    double cameraRate;
    int jitterMs;
    int wantedRate;
    double expectedRate;
    friend void PrintTo(const ThrottleCase& c, std::ostream* os) { *os << c.name; }
};

class PictureThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

// Ten seconds of a camera's frames: the rate that passes, and no two passed frames much closer
// than the wanted interval.
TEST_P(PictureThrottleTest, PassesTheWantedRateOrAllThereIs) {
    const auto& c = GetParam();
    PictureThrottle throttle(c.wantedRate);
    // Seed 3 keeps the jitter sequence the same on every run.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> jitter(-c.jitterMs, c.jitterMs);
    const Clock::time_point start{};
    const auto interval = std::chrono::duration<double>(1.0 / c.wantedRate);
    std::optional<Clock::time_point> last;
    int passed = 0;
    // Frame n arrives at n / cameraRate seconds plus jitter; a 30/s camera gives 300 frames over
    // the ten seconds.
    for (int frame = 0; frame < int(10 * c.cameraRate); ++frame) {
        const auto arrival =
            start +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame / c.cameraRate)) +
            std::chrono::milliseconds(jitter(random));
        if (!throttle.admit(arrival)) continue;
        ++passed;
        if (last) {
            // Passed frames may come as close as half the interval minus twice the jitter. For
            // 15/s with 6 ms jitter that is 33.3 ms less 12, about 21 ms.
            EXPECT_GE(arrival - *last, interval / 2 - 2 * std::chrono::milliseconds(c.jitterMs)) << frame;
        }
        last = arrival;
    }
    // The passed rate must be within 0.3 frames per second of the expected rate. A camera slower
    // than the wanted rate is passed whole.
    EXPECT_NEAR(passed / 10.0, c.expectedRate, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureThrottleTest,
                         ::testing::Values(ThrottleCase{"camera_30_halved", 30, 0, 15, 15},
                                           ThrottleCase{"camera_30_with_jitter", 30, 6, 15, 15},
                                           ThrottleCase{"camera_25", 25, 0, 15, 15},
                                           ThrottleCase{"camera_60", 60, 0, 15, 15},
                                           ThrottleCase{"camera_at_the_rate_with_jitter", 15, 8, 15, 15},
                                           ThrottleCase{"slow_camera_passes_whole", 10, 0, 15, 10},
                                           ThrottleCase{"camera_30_to_5", 30, 0, 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureThrottlePauseTest, NoBurstAfterTheSourcePaused) {
    PictureThrottle throttle(15);
    Clock::time_point now{};
    // Thirty frames at 33 ms, about one second of a 30/s camera, before the gap.
    for (int frame = 0; frame < 30; ++frame, now += 33ms) throttle.admit(now);
    // After the two-second gap, the throttle must not pass extra frames to make up for the time
    // missed.
    now += 2s;
    int passed = 0;
    for (int frame = 0; frame < 6; ++frame, now += 33ms) passed += throttle.admit(now) ? 1 : 0;
    EXPECT_EQ(passed, 3) << "one in two frames of a 30/s camera, as before the pause";
}

}  // namespace
}  // namespace kro::client
