#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "client/calls/VoiceCodec.h"

namespace kro::client {

// Received speech in time order, whatever order the network brought it in: packets are placed by
// their sequence number, late and repeated ones are dropped, and playback takes one 10 ms frame at
// a time. A frame that is missing when its turn comes is reported as lost, for the decoder to
// conceal. The depth follows the measured arrival jitter: deep enough to ride it out, no deeper.
class JitterBuffer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFrameTime{10};

    explicit JitterBuffer(std::size_t framesPerPacket = 6);

    // A packet's frames (whole 10-byte frames); false when it came too late or twice.
    bool push(std::uint32_t sequence, std::span<const std::uint8_t> frames, Clock::time_point arrival);

    enum class Slot { Waiting, Frame, Lost };
    // The next 10 ms: Waiting while the buffer fills (play silence), Frame with the frame to
    // decode, or Lost when its packet is missing or late (conceal it).
    Slot pull(VoiceCodec::Frame& frame);

    // Frames held and the depth aimed at, in frames.
    std::size_t heldFrames() const;
    std::size_t targetFrames() const;

private:
    void measureJitter(std::uint32_t sequence, Clock::time_point arrival);
    void restartAt(std::uint32_t sequence);
    std::uint32_t earliestHeld() const;
    void goOnFromEarliestHeld();
    void dropExcess();

    std::size_t m_framesPerPacket;
    std::map<std::uint32_t, std::vector<VoiceCodec::Frame>> m_packets;
    std::optional<std::uint32_t> m_nextSequence;  // the packet playback is in
    std::size_t m_nextFrame = 0;                  // the frame of that packet played next
    bool m_playing = false;
    std::size_t m_dryFrames = 0;  // frames bridged since the buffer ran dry
    // Arrival jitter in milliseconds, smoothed as RTP receivers do.
    double m_jitterMs = 0;
    std::optional<std::pair<std::uint32_t, Clock::time_point>> m_lastArrival;
};

}  // namespace kro::client
