#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kro::client {

// The speed and the time left of a transfer, as its window shows them.
class TransferProgress {
public:
    // Kilobytes per second; nothing before any time has passed.
    static std::optional<double> speedKbPerSecond(std::int64_t bytes, std::int64_t elapsedMs);
    // Whole seconds still needed at that speed; nothing when the speed is not above 0.
    static std::optional<std::int64_t> secondsLeft(std::int64_t remainingBytes, double kbPerSecond);
    // hh:mm:ss, with at least two digits for the hours.
    static QString clockText(std::int64_t seconds);
};

}  // namespace kro::client
