/*
 * Wraps one G.729 Annex A encoder state and one decoder state, opened on construction and closed
 * on destruction, so copying is forbidden and each object owns both channels.
 */
#include "client/calls/VoiceCodec.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace kro::client {

VoiceCodec::VoiceCodec() : m_encoder(initBcg729EncoderChannel(0)), m_decoder(initBcg729DecoderChannel()) {}

VoiceCodec::~VoiceCodec() {
    closeBcg729EncoderChannel(m_encoder);
    closeBcg729DecoderChannel(m_decoder);
}

VoiceCodec::Frame VoiceCodec::encode(std::span<const std::int16_t, kSamplesPerFrame> speech) {
    Frame frame{};
    std::uint8_t length = 0;
    // The library also reports the encoded length; it is not checked, and the fixed 10-byte frame
    // is returned as filled.
    bcg729Encoder(m_encoder, speech.data(), frame.data(), &length);
    return frame;
}

VoiceCodec::Samples VoiceCodec::decode(const Frame& frame) {
    Samples speech{};
    bcg729Decoder(m_decoder, frame.data(), kBytesPerFrame, 0, 0, 0, speech.data());
    return speech;
}

VoiceCodec::Samples VoiceCodec::conceal() {
    Samples speech{};
    const Frame nothing{};
    // A fourth argument of 1 marks the frame as erased, so the zeroed bytes are ignored and the
    // decoder synthesises speech from its previous state.
    bcg729Decoder(m_decoder, nothing.data(), kBytesPerFrame, 1, 0, 0, speech.data());
    return speech;
}

}  // namespace kro::client
