/*
 * Pure arithmetic for a transfer window: a speed from bytes and milliseconds, the seconds left at
 * that speed, and those seconds as clock text.
 */
#include "client/core/TransferProgress.h"

#include <algorithm>

namespace kro::client {

std::optional<double> TransferProgress::speedKbPerSecond(std::int64_t bytes, std::int64_t elapsedMs) {
    if (elapsedMs <= 0) return std::nullopt;
    // Example: 2,048,000 bytes in 4000 ms is 2000 KB over 4 s, which is 500 KB/s.
    return double(bytes) / 1024.0 / (double(elapsedMs) / 1000.0);
}

std::optional<std::int64_t> TransferProgress::secondsLeft(std::int64_t remainingBytes, double kbPerSecond) {
    // The negated test also rejects NaN. Negative remaining bytes count as 0, and the result is
    // cut toward zero.
    if (!(kbPerSecond > 0)) return std::nullopt;
    return std::int64_t(double(std::max<std::int64_t>(remainingBytes, 0)) / 1024.0 / kbPerSecond);
}

QString TransferProgress::clockText(std::int64_t seconds) {
    const auto two = [](std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // Example: 3725 gives "01:02:05"; 100 hours or more simply make the hours wider.
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

}  // namespace kro::client
