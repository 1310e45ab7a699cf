/*
 * Declares the Qt Multimedia microphone: it holds the chosen device and, while started, owns the
 * audio source, points at the device that source records into, and keeps bytes that do not yet
 * make a whole frame.
 */
#pragma once

#include <QAudioDevice>
#include <QByteArray>

#include <memory>

#include "client/platform/AudioDevice.h"

class QAudioSource;
class QIODevice;

namespace kro::client {

// A microphone of the desktop through Qt Multimedia.
class QtAudioInput : public AudioInput {
public:
    explicit QtAudioInput(const QAudioDevice& device);
    ~QtAudioInput() override;
    bool start(FrameSink sink) override;
    void stop() override;
    void setVolume(float volume) override;

private:
    void readRecorded();

    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    // This is owned by m_source, so stop clears it when the source is reset.
    QIODevice* m_recorded = nullptr;
    FrameSink m_sink;
    QByteArray m_pending;
};

}  // namespace kro::client
