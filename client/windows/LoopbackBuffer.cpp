/*
 * Keeps the newest copied microphone frames in arrival order; push drops the oldest once four are
 * waiting, and pull hands out the oldest or silence.
 */
#include "client/windows/LoopbackBuffer.h"

#include <algorithm>

namespace kro::client {

void LoopbackBuffer::push(SpeechFrame frame) {
    if (m_frames.size() == kMaxFrames) m_frames.pop_front();
    auto& kept = m_frames.emplace_back();
    std::copy(frame.begin(), frame.end(), kept.begin());
}

void LoopbackBuffer::pull(SpeechRoom room) {
    if (m_frames.empty()) {
        std::fill(room.begin(), room.end(), std::int16_t(0));
        return;
    }
    std::copy(m_frames.front().begin(), m_frames.front().end(), room.begin());
    m_frames.pop_front();
}

}  // namespace kro::client
