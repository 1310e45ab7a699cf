/*
 * The speech audio format: one channel of signed 16-bit samples at kSpeechRate, with one frame's
 * size in bytes.
 */
#pragma once

#include <QAudioFormat>

#include "client/platform/AudioDevice.h"

namespace kro::client {

inline constexpr std::size_t kSpeechFrameBytes = kSpeechFrameSamples * sizeof(std::int16_t);

inline QAudioFormat speechFormat() {
    QAudioFormat format;
    format.setSampleRate(kSpeechRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

}  // namespace kro::client
