#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

#include "client/platform/AudioDevice.h"

namespace kro::client {

// Where a call's microphone and speaker come from. Each call makes its own pair, on the thread
// that will run them.
struct AudioDevices {
    std::function<std::unique_ptr<AudioInput>()> microphone;
    std::function<std::unique_ptr<AudioOutput>()> speaker;

    // The desktop's devices with these ids (empty or unknown: the default ones). With KRO_AUDIO
    // set to "synthetic" in the environment, a 440 Hz tone and a silent speaker take their place,
    // for machines without sound cards.
    static AudioDevices desktop(const QByteArray& microphoneId, const QByteArray& speakerId);
    static AudioDevices synthetic();
};

}  // namespace kro::client
