#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace kro::client {

// Calls speak 8 kHz mono 16-bit PCM in frames of 10 ms.
inline constexpr int kSpeechRate = 8000;
inline constexpr std::size_t kSpeechFrameSamples = 80;
using SpeechFrame = std::span<const std::int16_t, kSpeechFrameSamples>;
using SpeechRoom = std::span<std::int16_t, kSpeechFrameSamples>;

// A microphone: hands over each 10 ms as it is recorded. Made, started and stopped on the
// thread it delivers on.
class AudioInput {
public:
    using FrameSink = std::function<void(SpeechFrame)>;
    virtual ~AudioInput() = default;
    virtual bool start(FrameSink sink) = 0;
    virtual void stop() = 0;
    // 0 (silent) to 1 (full).
    virtual void setVolume(float volume) = 0;
};

// A speaker: asks for the next 10 ms whenever it has room for them.
class AudioOutput {
public:
    using FrameSource = std::function<void(SpeechRoom)>;
    virtual ~AudioOutput() = default;
    virtual bool start(FrameSource source) = 0;
    virtual void stop() = 0;
    virtual void setVolume(float volume) = 0;
};

}  // namespace kro::client
