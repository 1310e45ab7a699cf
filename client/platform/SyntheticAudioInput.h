#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

#include "client/platform/AudioDevice.h"

namespace kro::client {

// A microphone without a sound card: each sample comes from a function of its number, at the
// real rate, so calls run end to end on machines and in tests without devices.
class SyntheticAudioInput : public AudioInput {
public:
    using Signal = std::function<std::int16_t(std::uint64_t sample)>;
    explicit SyntheticAudioInput(Signal signal);
    // A sine tone; amplitude in sample units.
    static Signal tone(double hertz, double amplitude);

    bool start(FrameSink sink) override;
    void stop() override;
    void setVolume(float volume) override { m_volume = volume; }
    // When sample 0 was due.
    std::chrono::steady_clock::time_point startedAt() const { return m_startedAt; }

private:
    void deliverDue();

    Signal m_signal;
    FrameSink m_sink;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::chrono::steady_clock::time_point m_startedAt;
    std::uint64_t m_delivered = 0;  // frames
    float m_volume = 1;
};

}  // namespace kro::client
