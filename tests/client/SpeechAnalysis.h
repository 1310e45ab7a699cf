#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace kro::test {

inline constexpr double kSpeechHertz = 8000;

inline std::vector<std::int16_t> tone(double hertz, std::size_t samples, double amplitude = 8000) {
    std::vector<std::int16_t> speech(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        speech[i] = std::int16_t(amplitude * std::sin(2 * std::numbers::pi * hertz * double(i) / kSpeechHertz));
    }
    return speech;
}

// The strongest frequency of the samples between 100 and 1500 Hz, in 1 Hz steps (Goertzel's
// filter per frequency: no trigonometry per sample, so long recordings are quick).
inline double peakHertz(std::span<const std::int16_t> samples) {
    double best = 0;
    double bestPower = -1;
    for (double hertz = 100; hertz <= 1500; hertz += 1) {
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * hertz / kSpeechHertz);
        double previous = 0;
        double beforePrevious = 0;
        for (const std::int16_t sample : samples) {
            const double current = sample + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        const double power = previous * previous + beforePrevious * beforePrevious -
                             coefficient * previous * beforePrevious;
        if (power > bestPower) {
            bestPower = power;
            best = hertz;
        }
    }
    return best;
}

inline double rms(std::span<const std::int16_t> samples) {
    double sum = 0;
    for (const std::int16_t s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// The longest run of digital silence (samples that are exactly zero) after the first sound.
inline std::size_t longestSilence(std::span<const std::int16_t> samples) {
    std::size_t longest = 0;
    std::size_t run = 0;
    bool heard = false;
    for (const std::int16_t s : samples) {
        if (s != 0) {
            heard = true;
            run = 0;
            continue;
        }
        if (heard) longest = std::max(longest, ++run);
    }
    return longest;
}

}  // namespace kro::test
