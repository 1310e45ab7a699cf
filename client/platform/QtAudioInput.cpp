/*
 * Records speech from a Qt Multimedia device and hands it to the sink in whole frames. start
 * checks the speech format and opens a QAudioSource. Each readyRead appends the new bytes to
 * m_pending and sends as many full frames as are there. stop drops the source and any partial
 * frame, so a restart begins clean.
 */
#include "client/platform/QtAudioInput.h"

#include <QAudioSource>

#include <cstring>

#include "client/platform/SpeechFormat.h"

namespace kro::client {

QtAudioInput::QtAudioInput(const QAudioDevice& device) : m_device(device) {}

QtAudioInput::~QtAudioInput() { stop(); }

bool QtAudioInput::start(FrameSink sink) {
    // A null device or one without the speech format refuses to start, and the sink is not kept.
    if (m_device.isNull() || !m_device.isFormatSupported(speechFormat())) return false;
    m_sink = std::move(sink);
    m_source = std::make_unique<QAudioSource>(m_device, speechFormat());
    // Three frames of room: enough against scheduling, no more delay than that.
    m_source->setBufferSize(int(3 * kSpeechFrameBytes));
    m_recorded = m_source->start();
    if (!m_recorded || m_source->error() != QAudio::NoError) {
        m_source.reset();
        return false;
    }
    // The connection's context is the recording device, so it goes away with that device when the
    // source is reset.
    QObject::connect(m_recorded, &QIODevice::readyRead, m_recorded, [this] { readRecorded(); });
    return true;
}

void QtAudioInput::stop() {
    if (!m_source) return;
    m_source->stop();
    m_source.reset();
    m_recorded = nullptr;
    m_pending.clear();
}

void QtAudioInput::setVolume(float volume) {
    if (m_source) m_source->setVolume(volume);
}

void QtAudioInput::readRecorded() {
    m_pending += m_recorded->readAll();
    qsizetype used = 0;
    std::array<std::int16_t, kSpeechFrameSamples> frame{};
    // With two and a half frames pending, two frames go out here and half a frame waits for the
    // next read.
    while (m_pending.size() - used >= qsizetype(kSpeechFrameBytes)) {
        std::memcpy(frame.data(), m_pending.constData() + used, kSpeechFrameBytes);
        // The frame is a local copy, so the span is valid only during the sink call.
        m_sink(SpeechFrame(frame));
        used += qsizetype(kSpeechFrameBytes);
    }
    m_pending.remove(0, used);
}

}  // namespace kro::client
