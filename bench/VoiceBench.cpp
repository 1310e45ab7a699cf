// The speech path of a call per 10 ms frame: coding, decoding, concealing, and a datagram's trip
// through the jitter buffer. One side of a call codes one frame and decodes one every 10 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "client/calls/JitterBuffer.h"
#include "client/calls/VoiceCodec.h"
#include "protocol/UdpRecords.h"

namespace {

using kro::client::JitterBuffer;
using kro::client::VoiceCodec;

// Makes an 8 kHz test signal from a 220 Hz tone and a 1250 Hz tone whose phase wobbles slowly. The
// peak is at most 6000+2000 = 8000, which fits in int16.
std::vector<std::int16_t> speechLike(std::size_t samples) {
    std::vector<std::int16_t> speech(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = double(i) / 8000.0;
        speech[i] = std::int16_t(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                 2000 * std::sin(2 * std::numbers::pi * 1250 * t + std::sin(7 * t)));
    }
    return speech;
}

void encodeFrame(benchmark::State& state) {
    VoiceCodec codec;
    // 8000 samples is one second of audio, or 100 frames of 80 samples.
    const auto speech = speechLike(8000);
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.encode(std::span<const std::int16_t, 80>(speech.data() + at, 80)));
        // 8000 is a multiple of 80, so after wrapping every span stays inside the buffer.
        at = (at + 80) % speech.size();
    }
}
BENCHMARK(encodeFrame);

void decodeFrame(benchmark::State& state) {
    VoiceCodec codec;
    const auto speech = speechLike(8000);
    std::vector<VoiceCodec::Frame> frames;
    // All 100 frames are coded beforehand, so the loop measures decoding alone.
    for (std::size_t at = 0; at < speech.size(); at += 80)
        frames.push_back(codec.encode(std::span<const std::int16_t, 80>(speech.data() + at, 80)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.decode(frames[next]));
        next = (next + 1) % frames.size();
    }
}
BENCHMARK(decodeFrame);

void concealFrame(benchmark::State& state) {
    VoiceCodec codec;
    // Conceals with no frame ever decoded, on the same codec each time.
    for (auto _ : state) benchmark::DoNotOptimize(codec.conceal());
}
BENCHMARK(concealFrame);

// One received datagram of six frames: parsed, placed and played out.
void datagramThroughTheJitterBuffer(benchmark::State& state) {
    JitterBuffer buffer;
    // 60 payload bytes, all with the same value.
    const kro::Buffer frames(60, std::byte{0x42});
    std::uint32_t sequence = 0;
    VoiceCodec::Frame frame{};
    for (auto _ : state) {
        const kro::Buffer datagram = kro::buildAudio("{6B29FC40-CA47-1067-B31D-00DD010662DA}", frames, sequence);
        kro::AudioRec rec;
        kro::ByteView payload;
        kro::parseAudio(datagram, rec, payload);
        buffer.push(*rec.sequence,
                    std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
                    JitterBuffer::Clock::now() + std::chrono::milliseconds(60 * sequence));
        // Six pulls for each push keep what goes into the buffer and what comes out in step.
        for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(buffer.pull(frame));
        ++sequence;
    }
}
BENCHMARK(datagramThroughTheJitterBuffer);

}  // namespace
