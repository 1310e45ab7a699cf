#pragma once

#include <array>
#include <cstdint>
#include <span>

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace kro::client {

// G.729 Annex A for one call: 10 ms of 8 kHz speech (80 samples) to 10 bytes and back. Each call
// has its own coder states, so a new call starts fresh.
class VoiceCodec {
public:
    static constexpr std::size_t kSamplesPerFrame = 80;
    static constexpr std::size_t kBytesPerFrame = 10;
    using Samples = std::array<std::int16_t, kSamplesPerFrame>;
    using Frame = std::array<std::uint8_t, kBytesPerFrame>;

    VoiceCodec();
    ~VoiceCodec();
    VoiceCodec(const VoiceCodec&) = delete;
    VoiceCodec& operator=(const VoiceCodec&) = delete;

    Frame encode(std::span<const std::int16_t, kSamplesPerFrame> speech);
    Samples decode(const Frame& frame);
    // 10 ms in place of a frame that never came, continued from what the decoder heard last.
    Samples conceal();

private:
    bcg729EncoderChannelContextStruct_struct* m_encoder;
    bcg729DecoderChannelContextStruct_struct* m_decoder;
};

}  // namespace kro::client
