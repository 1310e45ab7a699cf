/*
 * Plays without a sound card. A precise 10 ms timer calls pullDue, which asks the source for every
 * frame due since start by the elapsed clock. When keeping is on, it stores each frame scaled by
 * the volume, under a mutex, so other threads can read played and startedAt.
 */
#include "client/platform/RecordingAudioOutput.h"

#include <array>
#include <cmath>

namespace kro::client {

RecordingAudioOutput::RecordingAudioOutput(bool keep) : m_keep(keep) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { pullDue(); });
}

bool RecordingAudioOutput::start(FrameSource source) {
    m_source = std::move(source);
    m_pulled = 0;
    m_clock.start();
    {
        const std::lock_guard lock(m_mutex);
        m_startedAt = std::chrono::steady_clock::now();
    }
    m_timer.start();
    return true;
}

void RecordingAudioOutput::stop() { m_timer.stop(); }

std::vector<std::int16_t> RecordingAudioOutput::played() const {
    const std::lock_guard lock(m_mutex);
    return m_played;
}

std::chrono::steady_clock::time_point RecordingAudioOutput::startedAt() const {
    const std::lock_guard lock(m_mutex);
    return m_startedAt;
}

void RecordingAudioOutput::pullDue() {
    // Catches up after a late timer: at 35 ms elapsed, 4 frames are due, so any of frames 0 to 3
    // not yet pulled are pulled now.
    const auto due = std::uint64_t(m_clock.elapsed() / 10) + 1;
    std::array<std::int16_t, kSpeechFrameSamples> frame{};
    // isActive ends the loop when the source stops the speaker during a pull.
    while (m_pulled < due && m_timer.isActive()) {
        // Zeroed each time, so a source that writes nothing plays silence.
        frame.fill(0);
        m_source(SpeechRoom(frame));
        ++m_pulled;
        if (!m_keep) continue;
        const std::lock_guard lock(m_mutex);
        for (const std::int16_t sample : frame)
            m_played.push_back(static_cast<std::int16_t>(std::lround(m_volume * sample)));
    }
}

}  // namespace kro::client
