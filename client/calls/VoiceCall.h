#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/calls/DatagramSender.h"
#include "client/calls/JitterBuffer.h"
#include "client/calls/VoiceCodec.h"
#include "client/platform/AudioDevices.h"

namespace kro::client {

// The speech of one call, on the media thread: the microphone's frames are coded and sent six to
// a datagram, numbered; what the peer sends goes through the jitter buffer to the speaker, lost
// frames concealed. Made on any thread and moved to the media thread before start().
class VoiceCall : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kFramesPerDatagram = 6;

    VoiceCall(std::string callId, qintptr udpDescriptor, AudioDevices devices);
    ~VoiceCall() override;

    // On the media thread: opens the devices and reports which opened.
    void start();
    // Any thread.
    void setPeer(const QHostAddress& address, quint16 port) { m_sender.setPeer(address, port); }
    void receive(ByteView frames, std::optional<std::uint32_t> sequence);
    // 0..1, also before start().
    void setMicrophoneVolume(float volume);
    void setSpeakerVolume(float volume);

    struct Counts {
        std::uint64_t sent = 0;       // datagrams
        std::uint64_t received = 0;   // datagrams taken by the jitter buffer
        std::uint64_t concealed = 0;  // frames
        std::size_t buffered = 0;     // frames waiting in the jitter buffer
    };
    Counts counts() const;

Q_SIGNALS:
    void devicesOpened(bool microphone, bool speaker);

private:
    void sendFrame(SpeechFrame speech);
    void playFrame(SpeechRoom room);

    std::string m_callId;
    DatagramSender m_sender;
    AudioDevices m_devices;
    std::unique_ptr<AudioInput> m_microphone;
    std::unique_ptr<AudioOutput> m_speaker;
    VoiceCodec m_codec;  // both halves used on the media thread only

    // Sending side (media thread).
    std::array<std::uint8_t, kFramesPerDatagram * VoiceCodec::kBytesPerFrame> m_packing{};
    std::size_t m_packed = 0;
    std::uint32_t m_sequence = 0;

    // Receiving side: filled from the window thread, played on the media thread.
    mutable std::mutex m_mutex;
    JitterBuffer m_jitter{kFramesPerDatagram};
    std::uint32_t m_arrivals = 0;  // numbers for a sender that does not number its datagrams

    std::atomic<float> m_microphoneVolume{1};
    std::atomic<float> m_speakerVolume{1};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_concealed{0};
};

}  // namespace kro::client
