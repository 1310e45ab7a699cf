#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "client/platform/AudioDevice.h"

namespace kro::client {

// A microphone's frames on their way to a speaker, used on one thread. It holds only a few: the
// user hears the microphone at once, and what the speaker cannot take in time is dropped rather
// than heard later and later.
class LoopbackBuffer {
public:
    static constexpr std::size_t kMaxFrames = 4;

    void push(SpeechFrame frame);
    // The oldest frame waiting, or silence.
    void pull(SpeechRoom room);
    void clear() { m_frames.clear(); }

private:
    std::deque<std::array<std::int16_t, kSpeechFrameSamples>> m_frames;
};

}  // namespace kro::client
