#include "client/calls/JitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kro::client {
namespace {

// Depth before playback starts or restarts: at least one packet, at most 400 ms.
constexpr std::size_t kMaxTargetFrames = 40;
// Frames beyond the target that are tolerated before the oldest are dropped to cut the delay.
constexpr std::size_t kSlackFrames = 6;
// Packets further ahead than this are not of the stream being played.
constexpr std::uint32_t kFurthestAhead = 64;

}  // namespace

JitterBuffer::JitterBuffer(std::size_t framesPerPacket) : m_framesPerPacket(framesPerPacket) {}

bool JitterBuffer::push(std::uint32_t sequence, std::span<const std::uint8_t> frames, Clock::time_point arrival) {
    if (m_nextSequence && sequence < *m_nextSequence) return false;  // its time has passed
    if (m_nextSequence && sequence > *m_nextSequence + kFurthestAhead) return false;  // not of this stream
    if (m_packets.count(sequence) != 0) return false;
    std::vector<VoiceCodec::Frame> split(frames.size() / VoiceCodec::kBytesPerFrame);
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::memcpy(split[i].data(), frames.data() + i * VoiceCodec::kBytesPerFrame, VoiceCodec::kBytesPerFrame);
    }
    m_packets.emplace(sequence, std::move(split));
    measureJitter(sequence, arrival);
    if (!m_nextSequence) m_nextSequence = sequence;
    dropExcess();
    return true;
}

void JitterBuffer::measureJitter(std::uint32_t sequence, Clock::time_point arrival) {
    if (m_lastArrival && sequence > m_lastArrival->first) {
        const double sent = double(sequence - m_lastArrival->first) * double(m_framesPerPacket * kFrameTime.count());
        const double arrived =
            std::chrono::duration<double, std::milli>(arrival - m_lastArrival->second).count();
        m_jitterMs += (std::abs(arrived - sent) - m_jitterMs) / 16.0;
    }
    if (!m_lastArrival || sequence > m_lastArrival->first) m_lastArrival = {sequence, arrival};
}

std::size_t JitterBuffer::targetFrames() const {
    const auto jitterFrames = std::size_t(std::ceil(3.0 * m_jitterMs / double(kFrameTime.count())));
    return std::clamp(m_framesPerPacket + jitterFrames, m_framesPerPacket, kMaxTargetFrames);
}

std::size_t JitterBuffer::heldFrames() const {
    std::size_t held = 0;
    for (const auto& [sequence, frames] : m_packets) held += frames.size();
    return held - std::min(held, m_nextFrame);
}

// A long queue after a burst adds delay for the rest of the call: the oldest frames go.
void JitterBuffer::dropExcess() {
    while (m_playing && heldFrames() > targetFrames() + kSlackFrames && !m_packets.empty()) {
        auto first = m_packets.begin();
        if (first->first != *m_nextSequence) break;
        m_packets.erase(first);
        m_nextFrame = 0;
        m_nextSequence = *m_nextSequence + 1;
    }
}

JitterBuffer::Slot JitterBuffer::pull(VoiceCodec::Frame& frame) {
    if (!m_playing) {
        if (!m_nextSequence || heldFrames() < targetFrames()) return Slot::Waiting;
        m_playing = true;
        // After running dry, speech goes on from what came, not from what never did.
        if (m_packets.begin()->first > *m_nextSequence) {
            m_nextSequence = m_packets.begin()->first;
            m_nextFrame = 0;
        }
    }
    if (m_packets.empty()) {
        m_playing = false;  // ran dry: fill up again before going on
        return Slot::Lost;
    }
    const auto packet = m_packets.find(*m_nextSequence);
    Slot slot = Slot::Lost;
    std::size_t framesInPacket = m_framesPerPacket;
    if (packet != m_packets.end()) {
        framesInPacket = packet->second.size();
        if (m_nextFrame < framesInPacket) {
            frame = packet->second[m_nextFrame];
            slot = Slot::Frame;
        }
    }
    if (++m_nextFrame >= framesInPacket) {
        if (packet != m_packets.end()) m_packets.erase(packet);
        m_nextFrame = 0;
        m_nextSequence = *m_nextSequence + 1;
    }
    return slot;
}

}  // namespace kro::client
