/*
 * Tests the voice codec and the jitter buffer with tones and numbered packets. codedAndDecoded
 * runs speech through encode and then decode on one codec, so the codec tests judge pitch and
 * level after the round trip. packet and play let the buffer tests compare plain lists of frame
 * numbers, with -1 for a bridged slot. Every push carries an explicit time offset from one
 * Clock::now(), so arrival patterns are fixed rather than timed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/calls/JitterBuffer.h"
#include "client/calls/VoiceCodec.h"
#include "SpeechAnalysis.h"

namespace kro::client {
namespace {

using namespace std::chrono_literals;
using kro::test::peakHertz;
using kro::test::rms;
using kro::test::tone;

// Only whole frames are coded: a tail shorter than kSamplesPerFrame is dropped. Each step hands
// the codec exactly 80 samples through a fixed-extent span, and the codec's state carries from
// frame to frame.
std::vector<std::int16_t> codedAndDecoded(VoiceCodec& codec, const std::vector<std::int16_t>& speech) {
    std::vector<std::int16_t> heard;
    for (std::size_t at = 0; at + VoiceCodec::kSamplesPerFrame <= speech.size(); at += VoiceCodec::kSamplesPerFrame) {
        const auto frame = codec.encode(std::span<const std::int16_t, 80>(speech.data() + at, 80));
        const auto decoded = codec.decode(frame);
        heard.insert(heard.end(), decoded.begin(), decoded.end());
    }
    return heard;
}

TEST(VoiceCodecTest, AToneKeepsItsPitchAndLevel) {
    for (const double hertz : {350.0, 700.0, 1000.0}) {
        VoiceCodec codec;
        const auto speech = tone(hertz, 8000);
        const auto heard = codedAndDecoded(codec, speech);
        // The first 2000 samples are skipped so the codec's start-up does not count; pitch and
        // level are judged on the next 4000.
        const std::span<const std::int16_t> settled(heard.data() + 2000, 4000);
        EXPECT_NEAR(peakHertz(settled), hertz, 4) << hertz;
        // Output RMS over input RMS on the same stretch, in dB. Halving the amplitude would give
        // about -6 dB and fail the 3 dB bound.
        const double levelDb = 20 * std::log10(rms(settled) / rms(std::span(speech).subspan(2000, 4000)));
        EXPECT_NEAR(levelDb, 0, 3) << hertz;
    }
}

TEST(VoiceCodecTest, ALostFrameIsBridgedAndEachCallStartsFresh) {
    VoiceCodec codec;
    codedAndDecoded(codec, tone(500, 4000));
    // The codec has just decoded a 500 Hz tone, so a concealed frame must carry energy (RMS above
    // 500) carried over from that history.
    const auto bridged = codec.conceal();
    EXPECT_GT(rms(bridged), 500) << "the gap is filled from what came before, not silence";

    const auto speech = tone(600, 80);
    // Two fresh codecs must give identical bytes for the same frame, which holds only if no state
    // is shared between instances.
    VoiceCodec first;
    VoiceCodec second;
    EXPECT_EQ(first.encode(std::span<const std::int16_t, 80>(speech.data(), 80)),
              second.encode(std::span<const std::int16_t, 80>(speech.data(), 80)));
}

// Packets of two frames, each frame's first byte its number in the whole stream.
std::vector<std::uint8_t> packet(std::uint32_t sequence, std::size_t frames = 2) {
    std::vector<std::uint8_t> bytes(frames * VoiceCodec::kBytesPerFrame);
    // Frame i of packet s is stamped with s*frames+i, cut to a byte in 32-bit arithmetic. Packet 3
    // of two frames holds 6 and 7; packet 0xFFFFFFFE gives 0xFFFFFFFC, so 252 and 253.
    for (std::size_t i = 0; i < frames; ++i) bytes[i * VoiceCodec::kBytesPerFrame] = std::uint8_t(sequence * frames + i);
    return bytes;
}

// What playback takes: frame numbers, -1 for lost, skipping the filling at the start.
std::vector<int> play(JitterBuffer& buffer, std::size_t slots) {
    std::vector<int> played;
    VoiceCodec::Frame frame{};
    for (std::size_t i = 0; i < slots; ++i) {
        // Waiting slots add nothing, so the list starts at the first real or bridged frame.
        const auto slot = buffer.pull(frame);
        if (slot == JitterBuffer::Slot::Frame) played.push_back(frame[0]);
        if (slot == JitterBuffer::Slot::Lost) played.push_back(-1);
    }
    return played;
}

TEST(JitterBufferTest, PlaysInSequenceOrderWhateverTheArrival) {
    JitterBuffer buffer(2);
    const auto now = JitterBuffer::Clock::now();
    EXPECT_TRUE(buffer.push(0, packet(0), now));
    VoiceCodec::Frame frame{};
    for (const std::uint32_t sequence : {2u, 1u, 3u}) EXPECT_TRUE(buffer.push(sequence, packet(sequence), now + 20ms));
    // Sequence 2 is already held, so a second copy is refused.
    EXPECT_FALSE(buffer.push(2, packet(2), now + 30ms)) << "a repeat";
    EXPECT_EQ(play(buffer, 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Packet 1 arrives after its frames were played, so it is refused.
    EXPECT_FALSE(buffer.push(1, packet(1), now + 90ms)) << "too late: its time has passed";
    EXPECT_EQ(buffer.pull(frame), JitterBuffer::Slot::Lost) << "nothing more came";
}

TEST(JitterBufferTest, AMissingPacketIsLostForItsFramesOnly) {
    JitterBuffer buffer(2);
    const auto start = JitterBuffer::Clock::now();
    for (const std::uint32_t sequence : {0u, 1u, 3u, 4u}) {
        buffer.push(sequence, packet(sequence), start + sequence * 20ms);
    }
    // Only packet 2 is missing, so exactly its two frames, 4 and 5, are concealed.
    EXPECT_EQ(play(buffer, 10), (std::vector<int>{0, 1, 2, 3, -1, -1, 6, 7, 8, 9}));
}

TEST(JitterBufferTest, AfterAnOutageSpeechGoesOnFromWhatCame) {
    JitterBuffer buffer(2);
    const auto start = JitterBuffer::Clock::now();
    buffer.push(0, packet(0), start);
    EXPECT_EQ(play(buffer, 3), (std::vector<int>{0, 1, -1}));  // ran dry: bridged
    // A sequence 500 packets ahead of the stream is refused rather than taken as a jump.
    EXPECT_FALSE(buffer.push(500, packet(500), start)) << "far ahead: not of this stream";
    buffer.push(10, packet(10), start + 200ms);
    // Packet 10 is played as soon as it arrives, without concealment for packets 1 to 9.
    EXPECT_EQ(play(buffer, 2), (std::vector<int>{20, 21})) << "no second of concealment for the gap";
}

TEST(JitterBufferTest, ALatePacketIsBridgedThenPlayedAndASilentSenderIsWaitedFor) {
    JitterBuffer buffer(2);
    const auto start = JitterBuffer::Clock::now();
    buffer.push(0, packet(0), start);
    EXPECT_EQ(play(buffer, 4), (std::vector<int>{0, 1, -1, -1})) << "no silence while packet 1 is late";
    buffer.push(1, packet(1), start + 40ms);
    EXPECT_EQ(play(buffer, 2), (std::vector<int>{2, 3})) << "the late packet still plays";
    VoiceCodec::Frame frame{};
    std::size_t bridged = 0;
    while (buffer.pull(frame) == JitterBuffer::Slot::Lost) ++bridged;
    // Thirty 10 ms slots make the 300 ms limit, after which pull reports Waiting instead of
    // concealing.
    EXPECT_EQ(bridged, 30u) << "300 ms of concealment, then the sender has gone quiet";
    EXPECT_EQ(buffer.pull(frame), JitterBuffer::Slot::Waiting);
}

TEST(JitterBufferTest, AfterALongOutageTheStreamIsTakenUpAgain) {
    JitterBuffer buffer(2);
    const auto start = JitterBuffer::Clock::now();
    buffer.push(0, packet(0), start);
    EXPECT_EQ(play(buffer, 2), (std::vector<int>{0, 1}));
    VoiceCodec::Frame frame{};
    // 500 pulls at 10 ms each make five seconds with nothing arriving.
    for (int i = 0; i < 500; ++i) buffer.pull(frame);  // five seconds without a packet
    EXPECT_TRUE(buffer.push(100, packet(100), start + 5s)) << "the sender went on numbering meanwhile";
    EXPECT_EQ(play(buffer, 2), (std::vector<int>{200, 201}));
}

TEST(JitterBufferTest, SequenceNumbersMayWrap) {
    JitterBuffer buffer(2);
    const auto start = JitterBuffer::Clock::now();
    // 0xFFFFFFFF is followed by 0, and the frame bytes run 252 to 255 and then 0 and 1.
    for (const std::uint32_t sequence : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u}) EXPECT_TRUE(buffer.push(sequence, packet(sequence), start));
    EXPECT_EQ(play(buffer, 6), (std::vector<int>{252, 253, 254, 255, 0, 1}));
    EXPECT_FALSE(buffer.push(0xFFFFFFFFu, packet(0xFFFFFFFFu), start)) << "played already";
}

TEST(JitterBufferTest, TheDepthFollowsTheJitter) {
    JitterBuffer steady(6);
    JitterBuffer shaky(6);
    const auto start = JitterBuffer::Clock::now();
    for (std::uint32_t sequence = 0; sequence < 50; ++sequence) {
        steady.push(sequence, packet(sequence, 6), start + sequence * 60ms);
        const auto wobble = (sequence % 2 == 0) ? 0ms : 45ms;
        // Odd packets come 45 ms late, so arrivals alternate 15 ms and 105 ms apart, while the
        // steady buffer sees exactly 60 ms.
        shaky.push(sequence, packet(sequence, 6), start + sequence * 60ms + wobble);
        VoiceCodec::Frame frame{};
        for (int i = 0; i < 6; ++i) {
            steady.pull(frame);
            shaky.pull(frame);
        }
    }
    EXPECT_EQ(steady.targetFrames(), 6u) << "one packet is enough on a steady path";
    EXPECT_GT(shaky.targetFrames(), 12u);
    EXPECT_LE(shaky.targetFrames(), 40u);
}

TEST(JitterBufferTest, ABurstDoesNotLeaveALastingDelay) {
    JitterBuffer buffer(6);
    const auto start = JitterBuffer::Clock::now();
    buffer.push(0, packet(0, 6), start);
    play(buffer, 6);
    for (std::uint32_t sequence = 1; sequence <= 20; ++sequence) buffer.push(sequence, packet(sequence, 6), start + 60ms);
    // Twenty packets arriving together may leave at most two packets' worth of frames above the
    // target.
    EXPECT_LE(buffer.heldFrames(), buffer.targetFrames() + 6 + 6);
}

}  // namespace
}  // namespace kro::client
