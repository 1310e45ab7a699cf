/*
 * Builds the pair of factories a call uses to make its microphone and speaker: either the
 * desktop's Qt Multimedia devices picked by stored id, or a synthetic tone with a speaker that
 * keeps nothing. The lambdas capture only the ids. The device lists are read each time a factory
 * runs, so each call gets the devices present when it makes them.
 */
#include "client/platform/AudioDevices.h"

#include <QMediaDevices>

#include "client/platform/QtAudioInput.h"
#include "client/platform/QtAudioOutput.h"
#include "client/platform/RecordingAudioOutput.h"
#include "client/platform/SyntheticAudioInput.h"

namespace kro::client {
namespace {

template <typename List, typename Device>
Device chosen(const List& devices, const QByteArray& id, const Device& fallback) {
    for (const auto& device : devices) {
        // An empty id never matches, even against a device whose own id is empty, so it always
        // falls back to the default.
        if (!id.isEmpty() && device.id() == id) return device;
    }
    return fallback;
}

}  // namespace

AudioDevices AudioDevices::desktop(const QByteArray& microphoneId, const QByteArray& speakerId) {
    // The environment is read once, when the factories are built, not on each call.
    if (qgetenv("KRO_AUDIO") == "synthetic") return synthetic();
    return {[microphoneId] {
                return std::make_unique<QtAudioInput>(
                    chosen(QMediaDevices::audioInputs(), microphoneId, QMediaDevices::defaultAudioInput()));
            },
            [speakerId] {
                return std::make_unique<QtAudioOutput>(
                    chosen(QMediaDevices::audioOutputs(), speakerId, QMediaDevices::defaultAudioOutput()));
            }};
}

AudioDevices AudioDevices::synthetic() {
    return {[] { return std::make_unique<SyntheticAudioInput>(SyntheticAudioInput::tone(440, 8000)); },
            [] { return std::make_unique<RecordingAudioOutput>(false); }};
}

}  // namespace kro::client
