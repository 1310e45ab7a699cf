/*
 * Produces speech frames from a sample function, paced by a 10 ms precise timer. Frame counts come
 * from elapsed time, not from counting ticks. start resets the frame count and both clocks; each
 * tick, deliverDue hands every frame now due to the sink.
 */
#include "client/platform/SyntheticAudioInput.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kro::client {

SyntheticAudioInput::SyntheticAudioInput(Signal signal) : m_signal(std::move(signal)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { deliverDue(); });
}

SyntheticAudioInput::Signal SyntheticAudioInput::tone(double hertz, double amplitude) {
    return [hertz, amplitude](std::uint64_t sample) {
        return static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * double(sample) / kSpeechRate)));
    };
}

bool SyntheticAudioInput::start(FrameSink sink) {
    m_sink = std::move(sink);
    m_delivered = 0;
    m_clock.start();
    m_startedAt = std::chrono::steady_clock::now();
    m_timer.start();
    return true;
}

void SyntheticAudioInput::stop() { m_timer.stop(); }

// A frame is handed over once its 10 ms have passed; a late tick catches up.
void SyntheticAudioInput::deliverDue() {
    // Example: 35 ms elapsed with 1 frame delivered makes 3 due, so frames 1 and 2 go out in this
    // tick.
    const auto due = std::uint64_t(m_clock.elapsed() / 10);
    std::array<std::int16_t, kSpeechFrameSamples> frame{};
    // The isActive check lets a sink that calls stop end the catch-up at once.
    while (m_delivered < due && m_timer.isActive()) {
        // Sample numbers run on across frames, so a tone keeps its phase from frame to frame.
        const std::uint64_t first = m_delivered * kSpeechFrameSamples;
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<std::int16_t>(std::lround(m_volume * m_signal(first + i)));
        ++m_delivered;
        m_sink(SpeechFrame(frame));
    }
}

}  // namespace kro::client
