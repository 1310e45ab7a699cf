/*
 * Plays speech on a Qt Multimedia device by pulling. The QAudioSink reads from a FramePuller. The
 * puller fills its buffer frame by frame from the source, so the source is asked for 10 ms
 * whenever the sink has room. The sink's buffer is held to four frames. stop tears the sink down
 * before the puller it reads from.
 */
#include "client/platform/QtAudioOutput.h"

#include <QAudioSink>
#include <QIODevice>

#include "client/platform/SpeechFormat.h"

namespace kro::client {

// What the sink reads: as many whole frames as it has room for, each asked of the source.
class FramePuller : public QIODevice {
public:
    explicit FramePuller(AudioOutput::FrameSource source) : m_source(std::move(source)) {}

protected:
    // Only whole frames are filled. Asked for two and a half frames of room, it calls the source
    // twice and returns two frames' bytes, and the sink asks again later.
    qint64 readData(char* data, qint64 room) override {
        const qint64 frames = room / qint64(kSpeechFrameBytes);
        for (qint64 i = 0; i < frames; ++i) {
            auto* samples = reinterpret_cast<std::int16_t*>(data + i * qint64(kSpeechFrameBytes));
            m_source(SpeechRoom(samples, kSpeechFrameSamples));
        }
        return frames * qint64(kSpeechFrameBytes);
    }
    // Writing is refused; the device only feeds the sink.
    qint64 writeData(const char*, qint64) override { return -1; }
    // Sequential, so the sink reads it as a stream with no size or position.
    bool isSequential() const override { return true; }

private:
    AudioOutput::FrameSource m_source;
};

QtAudioOutput::QtAudioOutput(const QAudioDevice& device) : m_device(device) {}

QtAudioOutput::~QtAudioOutput() { stop(); }

bool QtAudioOutput::start(FrameSource source) {
    if (m_device.isNull() || !m_device.isFormatSupported(speechFormat())) return false;
    m_puller = std::make_unique<FramePuller>(std::move(source));
    // The puller must be open for reading before the sink starts on it.
    m_puller->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(m_device, speechFormat());
    m_sink->setBufferSize(int(4 * kSpeechFrameBytes));
    m_sink->start(m_puller.get());
    if (m_sink->error() != QAudio::NoError) {
        stop();
        return false;
    }
    return true;
}

void QtAudioOutput::stop() {
    // The sink is stopped and destroyed before the puller, because the sink reads from the puller.
    if (m_sink) m_sink->stop();
    m_sink.reset();
    m_puller.reset();
}

void QtAudioOutput::setVolume(float volume) {
    if (m_sink) m_sink->setVolume(volume);
}

}  // namespace kro::client
