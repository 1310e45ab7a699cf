#include "client/calls/JitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kro::client {
namespace {

// Depth before playback starts or restarts: at least one packet, at most 400 ms.
constexpr std::size_t kMaxTargetFrames = 40;
// Frames beyond the target that are tolerated before the oldest are dropped to cut the delay.
constexpr std::size_t kSlackFrames = 6;
// Packets further ahead than this are not of the stream being played.
constexpr std::uint32_t kFurthestAhead = 64;
// A late or lost packet is bridged with concealed speech for this long; after that the sender
// has gone quiet and playback waits, silent, for it to come back.
constexpr std::size_t kLongestBridgeFrames = 30;

}  // namespace

JitterBuffer::JitterBuffer(std::size_t framesPerPacket) : m_framesPerPacket(framesPerPacket) {}

bool JitterBuffer::push(std::uint32_t sequence, std::span<const std::uint8_t> frames, Clock::time_point arrival) {
    if (m_nextSequence) {
        // Distances in serial-number arithmetic, so the numbers may wrap.
        const auto ahead = static_cast<std::int32_t>(sequence - *m_nextSequence);
        if (ahead < 0) return false;  // its time has passed
        if (ahead > std::int32_t(kFurthestAhead)) {
            if (m_playing) return false;  // not of the stream being played
            restartAt(sequence);          // the sender went on through a long outage
        }
    }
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

// The held packet next in line; the numbers may have wrapped, so not simply the smallest.
std::uint32_t JitterBuffer::earliestHeld() const {
    const std::uint32_t from = *m_nextSequence;
    return std::min_element(m_packets.begin(), m_packets.end(), [from](const auto& a, const auto& b) {
               return a.first - from < b.first - from;
           })->first;
}

// After running dry, speech goes on from what came, not from what never did.
void JitterBuffer::goOnFromEarliestHeld() {
    const std::uint32_t earliest = earliestHeld();
    if (earliest == *m_nextSequence) return;
    m_nextSequence = earliest;
    m_nextFrame = 0;
}

void JitterBuffer::restartAt(std::uint32_t sequence) {
    m_packets.clear();
    m_nextSequence = sequence;
    m_nextFrame = 0;
    m_lastArrival.reset();
}

void JitterBuffer::measureJitter(std::uint32_t sequence, Clock::time_point arrival) {
    const auto after = [](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; };
    if (m_lastArrival && after(sequence, m_lastArrival->first)) {
        const double sent = double(sequence - m_lastArrival->first) * double(m_framesPerPacket * kFrameTime.count());
        const double arrived =
            std::chrono::duration<double, std::milli>(arrival - m_lastArrival->second).count();
        m_jitterMs += (std::abs(arrived - sent) - m_jitterMs) / 16.0;
    }
    if (!m_lastArrival || after(sequence, m_lastArrival->first)) m_lastArrival = {sequence, arrival};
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
        const auto first = m_packets.find(*m_nextSequence);
        if (first == m_packets.end()) break;
        m_packets.erase(first);
        m_nextFrame = 0;
        m_nextSequence = *m_nextSequence + 1;
    }
}

JitterBuffer::Slot JitterBuffer::pull(VoiceCodec::Frame& frame) {
    if (!m_playing) {
        if (!m_nextSequence || heldFrames() < targetFrames()) return Slot::Waiting;
        m_playing = true;
        goOnFromEarliestHeld();
    }
    if (m_packets.empty()) {
        if (++m_dryFrames <= kLongestBridgeFrames) return Slot::Lost;
        m_playing = false;  // fill up again before going on
        return Slot::Waiting;
    }
    // A lost packet was bridged already.
    if (std::exchange(m_dryFrames, 0) > 0) goOnFromEarliestHeld();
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
