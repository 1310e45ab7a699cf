#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "client/platform/AudioDevice.h"

namespace kro::client {

// A short sound played over and over at the speech rate, with a pause between the repeats: what
// the speakers play while the user tests them.
class LoopedSound {
public:
    // A PCM WAV file of 16-bit samples at any rate, with any number of channels; anything else
    // gives an empty sound.
    static LoopedSound fromWave(const QByteArray& wave);

    bool isEmpty() const { return m_samples.empty(); }
    // One pass: the sound at the speech rate in one channel, then the pause.
    const std::vector<std::int16_t>& samples() const { return m_samples; }
    // The next 10 ms; silence when empty.
    void fill(SpeechRoom room);

private:
    std::vector<std::int16_t> m_samples;
    std::size_t m_next = 0;
};

}  // namespace kro::client
