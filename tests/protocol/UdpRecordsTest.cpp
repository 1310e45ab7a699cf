/*
 * Checks the UDP datagrams for address probes, call invitations, and audio and video media. It
 * covers their total sizes, the length field read at offset 12, and the round trips through the
 * build and parse functions. It also covers the stamp functions, which write a public address and
 * port into an existing probe or invite. A parameterised suite feeds malformed or foreign
 * datagrams to all four parsers, and every parser must refuse every one.
 */
#include "protocol/UdpRecords.h"

#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/Fields.h"

namespace kro {
namespace {

constexpr const char* kCallId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

AvInviteRec sampleInvite() {
    // The final -1 is the kind that a later test reads at datagram offset 271.
    return {kCallId, "alice", "Alice", "192.168.1.20:1974;10.0.0.5:1974;", "", "", "bob", "Bob", 1, false, -1};
}

TEST(Probe, Is85BytesWithLength69AndRoundTrips) {
    const ProbeRec probe{"192.168.1.2", "", ""};
    const Buffer datagram = buildProbe(probe);
    // 85 bytes is the 16-byte header plus the 69 that the length field reports.
    ASSERT_EQ(datagram.size(), 85u);
    EXPECT_EQ(readInteger(datagram, 12), 69);
    ProbeRec decoded;
    ASSERT_TRUE(parseProbe(datagram, decoded));
    EXPECT_EQ(decoded, probe);
}

TEST(Probe, AnswerStampsTheSourceAndKeepsEverythingElse) {
    Buffer datagram = buildProbe({"192.168.1.2", "", ""});
    const Buffer before = datagram;
    stampProbeSource(datagram, "203.0.113.9", 1975);
    ProbeRec decoded;
    ASSERT_TRUE(parseProbe(datagram, decoded));
    EXPECT_EQ(decoded, (ProbeRec{"192.168.1.2", "203.0.113.9", "1975"}));
    // The first 58 bytes cover the header and the address field; stamping may write only after
    // them.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 58, datagram.begin())) << "header and address unchanged";
}

TEST(AvInvite, Is275BytesWithLength259AndRoundTrips) {
    const Buffer datagram = buildAvInvite(sampleInvite());
    ASSERT_EQ(datagram.size(), 275u);
    EXPECT_EQ(readInteger(datagram, 12), 259);
    // These offsets are counted from the start of the datagram, header included.
    EXPECT_EQ(readInteger(datagram, 271), -1) << "kind at datagram offset 271";
    EXPECT_EQ(readText(datagram, 227, 21), "bob") << "receiver at datagram offset 227";
    AvInviteRec decoded;
    ASSERT_TRUE(parseAvInvite(datagram, decoded));
    EXPECT_EQ(decoded, sampleInvite());
}

TEST(AvInvite, StampFillsFields184And205) {
    Buffer datagram = buildAvInvite(sampleInvite());
    // The port is passed as a number and comes back as text. The address list and the receiver
    // must survive the stamp unchanged.
    stampInviteSource(datagram, "198.51.100.7", 40000);
    AvInviteRec decoded;
    ASSERT_TRUE(parseAvInvite(datagram, decoded));
    EXPECT_EQ(decoded.publicIp, "198.51.100.7");
    EXPECT_EQ(decoded.publicPort, "40000");
    EXPECT_EQ(decoded.addressList, sampleInvite().addressList);
    EXPECT_EQ(decoded.receiverId, "bob");
}

TEST(Audio, SixFramesMakeA119ByteDatagram) {
    const Buffer frames(60, std::byte{0x42});
    const Buffer datagram = buildAudio(kCallId, frames);
    // Audio is 59 fixed bytes, ending with the byte-count word at offset 57, followed by the 60
    // frame bytes. The length field stays 59 and does not grow with the frames.
    ASSERT_EQ(datagram.size(), 119u);
    EXPECT_EQ(readInteger(datagram, 12), 59);
    AudioRec rec;
    ByteView parsed;
    ASSERT_TRUE(parseAudio(datagram, rec, parsed));
    EXPECT_EQ(rec, (AudioRec{kCallId, 60}));
    // The payload must be a whole number of frames: 60 bytes in 6 frames is 10 bytes per frame.
    EXPECT_EQ(parsed.size() / kG729FrameSize, 6u);
    EXPECT_TRUE(std::equal(parsed.begin(), parsed.end(), frames.begin()));
}

// The number lives where receivers never look: the name and length stay as before.
TEST(Audio, SequenceNumberTravelsInTheHeaderPadding) {
    const Buffer frames(60, std::byte{0x42});
    // Values above the signed 32-bit range must survive, so the sequence number is handled as an
    // unsigned 32-bit value.
    for (const std::uint32_t sequence : {0u, 1u, 0x7fffffffu, 0xfffffffeu}) {
        const Buffer datagram = buildAudio(kCallId, frames, sequence);
        ASSERT_EQ(datagram.size(), 119u);
        EXPECT_EQ(matchDatagram(datagram), Command::Audio);
        EXPECT_EQ(readInteger(datagram, 12), 59);
        AudioRec rec;
        ByteView parsed;
        ASSERT_TRUE(parseAudio(datagram, rec, parsed));
        EXPECT_EQ(rec.sequence, sequence);
    }
}

TEST(Audio, PaddingWithoutTheMarkGivesNoSequence) {
    Buffer datagram = buildAudio(kCallId, Buffer(60, std::byte{1}));
    // Bytes 6 to 11 are the header padding. Overwriting them without the mark the builder writes
    // must give no sequence number at all, rather than a made-up one.
    for (std::size_t i = 6; i < 12; ++i) datagram[i] = std::byte{0xA5};
    AudioRec rec;
    ByteView parsed;
    ASSERT_TRUE(parseAudio(datagram, rec, parsed));
    EXPECT_FALSE(rec.sequence.has_value());
}

TEST(Video, FieldsRoundTripAndLengthIs59) {
    const VideoRec rec{kCallId, 7, 2, true, 176, 144, 0, 500};
    const Buffer piece(59, std::byte{0x11});
    const Buffer datagram = buildVideo(rec, piece);
    // 71 fixed bytes plus the 59-byte piece.
    ASSERT_EQ(datagram.size(), 71u + 59);
    EXPECT_EQ(readInteger(datagram, 12), 59);
    VideoRec decoded;
    ByteView parsedPiece;
    ASSERT_TRUE(parseVideo(datagram, decoded, parsedPiece));
    VideoRec expected = rec;
    // buildVideo takes the piece length from the piece itself, not from the record, so the 0
    // passed in comes back as 59.
    expected.pieceLength = 59;
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(parsedPiece.size(), 59u);
}

struct DropCase {
    const char* name;
    Buffer datagram;
    friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

Buffer withWordAt(Buffer datagram, std::size_t offset, std::uint16_t value) {
    writeWord(datagram, offset, value);
    return datagram;
}

Buffer cut(Buffer datagram, std::size_t size) {
    datagram.resize(size);
    return datagram;
}

// Only the name is rewritten; the length is kept from offset 12. The datagram therefore differs
// from a probe only in its command.
Buffer renamed(Buffer datagram, Command command) {
    writeHead(datagram, command, readInteger(datagram, 12));
    return datagram;
}

// The datagram claims kMaxAudioBytes + 10 frame bytes and really carries them, so only the upper
// limit, not the datagram size, can reject it.
Buffer oversizedAudio() {
    Buffer datagram(kAudioFixedSize + kMaxAudioBytes + 10);
    writeHead(datagram, Command::Audio, kMediaHeadLength);
    writeWord(datagram, 57, static_cast<std::uint16_t>(kMaxAudioBytes + 10));
    return datagram;
}

class DroppedDatagramTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedDatagramTest, DoesNotParse) {
    // Each datagram goes to all four parsers, not just the parser of its own kind, and none may
    // accept it.
    const ByteView datagram = GetParam().datagram;
    ProbeRec probe;
    AvInviteRec invite;
    AudioRec audio;
    VideoRec video;
    ByteView payload;
    EXPECT_FALSE(parseProbe(datagram, probe));
    EXPECT_FALSE(parseAvInvite(datagram, invite));
    EXPECT_FALSE(parseAudio(datagram, audio, payload));
    EXPECT_FALSE(parseVideo(datagram, video, payload));
}

// Built once as templates: audio with 60 frame bytes and video with a 100-byte piece, which the
// cases below cut short or patch.
const Buffer kAudio = buildAudio(kCallId, Buffer(60));
const Buffer kVideo = buildVideo({kCallId, 1, 1, true, 176, 144, 0, 100}, Buffer(100));

// Count words are patched to one more than is present: 61 at offset 57 against 60 frame bytes, and
// 101 at offset 67 against a 100-byte piece. The 500-byte piece is present in full but exceeds the
// 441-byte limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedDatagramTest,
    ::testing::Values(DropCase{"shorter_than_a_header", Buffer(10)},
                      DropCase{"probe_cut_short", cut(buildProbe({}), 84)},
                      DropCase{"invite_cut_short", cut(buildAvInvite(sampleInvite()), 274)},
                      DropCase{"audio_count_beyond_datagram", withWordAt(kAudio, 57, 61)},
                      DropCase{"audio_beyond_300_frames", oversizedAudio()},
                      DropCase{"audio_fixed_part_cut", cut(kAudio, 58)},
                      DropCase{"video_piece_beyond_datagram", withWordAt(kVideo, 67, 101)},
                      DropCase{"video_piece_beyond_441", withWordAt(cut(kVideo, 71 + 500), 67, 500)},
                      DropCase{"video_fixed_part_cut", cut(kVideo, 70)},
                      DropCase{"unknown_name", test::hexBytes("04 6A 75 6E 6B 00 00 00 00 00 00 00 00 00 00 00 00")},
                      DropCase{"tcp_command_name", renamed(buildProbe({}), Command::Login)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
