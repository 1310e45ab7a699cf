#pragma once

#include <QAudioDevice>

#include <memory>

#include "client/platform/AudioDevice.h"

class QAudioSink;

namespace kro::client {

class FramePuller;

// A speaker of the desktop through Qt Multimedia, pulling 10 ms at a time with a short buffer so
// that speech is not held back.
class QtAudioOutput : public AudioOutput {
public:
    explicit QtAudioOutput(const QAudioDevice& device);
    ~QtAudioOutput() override;
    bool start(FrameSource source) override;
    void stop() override;
    void setVolume(float volume) override;

private:
    QAudioDevice m_device;
    std::unique_ptr<FramePuller> m_puller;
    std::unique_ptr<QAudioSink> m_sink;
};

}  // namespace kro::client
