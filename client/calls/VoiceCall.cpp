/*
 * Sends the microphone's speech and plays the peer's. Each coded frame is packed into a buffer,
 * and every sixth completes a numbered datagram. Received datagrams enter the jitter buffer under
 * a mutex, and the speaker's callback pulls one frame at a time and decodes or conceals it.
 * Volumes and counters are atomics, so other threads can set and read them.
 */
#include "client/calls/VoiceCall.h"

#include <QMetaObject>

#include <algorithm>

#include "protocol/UdpRecords.h"

namespace kro::client {

VoiceCall::VoiceCall(std::string callId, qintptr udpDescriptor, AudioDevices devices)
    : m_callId(std::move(callId)), m_sender(udpDescriptor), m_devices(std::move(devices)) {}

VoiceCall::~VoiceCall() {
    if (m_microphone) m_microphone->stop();
    if (m_speaker) m_speaker->stop();
}

void VoiceCall::start() {
    m_microphone = m_devices.microphone();
    m_speaker = m_devices.speaker();
    const bool microphone = m_microphone->start([this](SpeechFrame speech) { sendFrame(speech); });
    const bool speaker = m_speaker->start([this](SpeechRoom room) { playFrame(room); });
    // Volumes set before start() were only stored, so they are applied here to each device that
    // opened.
    if (microphone) m_microphone->setVolume(m_microphoneVolume);
    if (speaker) m_speaker->setVolume(m_speakerVolume);
    if (!microphone) m_microphone.reset();
    if (!speaker) m_speaker.reset();
    Q_EMIT devicesOpened(microphone, speaker);
}

void VoiceCall::sendFrame(SpeechFrame speech) {
    const VoiceCodec::Frame coded = m_codec.encode(speech);
    // Frame n of a datagram goes at byte n times the frame size; m_packed runs 0..5 and wraps
    // after the sixth frame.
    std::copy(coded.begin(), coded.end(), m_packing.begin() + std::ptrdiff_t(m_packed * coded.size()));
    if (++m_packed < kFramesPerDatagram) return;
    m_packed = 0;
    const Buffer datagram = buildAudio(m_callId, std::as_bytes(std::span(m_packing)), m_sequence++);
    // The sequence advances even when the send fails, so the peer's buffer sees a gap and reports
    // it as lost.
    if (m_sender.send(datagram)) ++m_sent;
}

void VoiceCall::receive(ByteView frames, std::optional<std::uint32_t> sequence) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(frames.data()), frames.size());
    const std::lock_guard lock(m_mutex);
    // Unnumbered datagrams take the arrival count, which advances for every datagram.
    const std::uint32_t number = sequence.value_or(m_arrivals);
    ++m_arrivals;
    if (m_jitter.push(number, bytes, JitterBuffer::Clock::now())) ++m_received;
}

void VoiceCall::playFrame(SpeechRoom room) {
    VoiceCodec::Frame frame{};
    JitterBuffer::Slot slot;
    {
        const std::lock_guard lock(m_mutex);
        // Only the pull holds the lock; decoding runs outside it, so receive() is not blocked
        // meanwhile.
        slot = m_jitter.pull(frame);
    }
    if (slot == JitterBuffer::Slot::Waiting) {
        std::fill(room.begin(), room.end(), std::int16_t{0});
        return;
    }
    if (slot == JitterBuffer::Slot::Lost) ++m_concealed;
    const VoiceCodec::Samples samples = slot == JitterBuffer::Slot::Frame ? m_codec.decode(frame) : m_codec.conceal();
    std::copy(samples.begin(), samples.end(), room.begin());
}

void VoiceCall::setMicrophoneVolume(float volume) {
    m_microphoneVolume = volume;
    // Posted to this object's thread so the device is touched only there; before start() there is
    // no device yet, and start() applies the stored value.
    QMetaObject::invokeMethod(this, [this] {
        if (m_microphone) m_microphone->setVolume(m_microphoneVolume);
    });
}

void VoiceCall::setSpeakerVolume(float volume) {
    m_speakerVolume = volume;
    QMetaObject::invokeMethod(this, [this] {
        if (m_speaker) m_speaker->setVolume(m_speakerVolume);
    });
}

VoiceCall::Counts VoiceCall::counts() const {
    const std::lock_guard lock(m_mutex);
    return {m_sent, m_received, m_concealed, m_jitter.heldFrames()};
}

}  // namespace kro::client
