#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "client/platform/AudioDevice.h"

namespace kro::client {

// A speaker without a sound card: takes 10 ms every 10 ms, at the real rate, and keeps what it
// played for whoever wants to hear it afterwards (tests, measurements).
class RecordingAudioOutput : public AudioOutput {
public:
    // Without keeping, it only takes the frames: a silent speaker.
    explicit RecordingAudioOutput(bool keep = true);
    bool start(FrameSource source) override;
    void stop() override;
    void setVolume(float volume) override { m_volume = volume; }

    // Safe from any thread.
    std::vector<std::int16_t> played() const;
    // When the first played sample was due.
    std::chrono::steady_clock::time_point startedAt() const;

private:
    void pullDue();

    FrameSource m_source;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::uint64_t m_pulled = 0;  // frames
    float m_volume = 1;
    bool m_keep;
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_played;
    std::chrono::steady_clock::time_point m_startedAt;
};

}  // namespace kro::client
