/*
 * Checks Framer, which cuts a byte stream into whole protocol messages. Bytes go in through feed,
 * or through prepare followed by commit. Each call to next returns Frame with views of the
 * message, its fixed record and up to two text payloads, NeedMore while a message is incomplete,
 * or Error. The side given to the constructor decides which commands are known: an unknown command
 * is an error at the client, but the server skips it with its body and counts it in skipped().
 * Once the framer is in Error it stays there, and error() gives the reason.
 */
#include "protocol/Framer.h"

#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"
#include "protocol/SessionRecords.h"
#include "protocol/UdpRecords.h"

namespace kro {
namespace {

using test::concat;

// Owned copy of one frame, compared by value so that a whole run of frames can be checked against
// kClientStreamMessages.
struct Received {
    Command command;
    std::string payload1;
    std::string payload2;
    std::size_t size;
    bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << r.command << " size " << r.size << " [" << r.payload1 << "][" << r.payload2 << "]";
}

// Takes every whole message out; the framer must not be in error.
std::vector<Received> drain(Framer& framer) {
    std::vector<Received> out;
    Frame frame;
    Framer::Result result;
    // Loops while next yields frames, copying the payload views into strings. The EXPECT after the
    // loop reports error() if the loop ended on Error rather than NeedMore.
    while ((result = framer.next(frame)) == Framer::Result::Frame) {
        out.push_back({frame.command, std::string(asText(frame.payload1)), std::string(asText(frame.payload2)),
                       frame.message.size()});
    }
    EXPECT_EQ(result, Framer::Result::NeedMore) << framer.error();
    return out;
}

ChatMsg chat(std::string to) { return {"alice", "Alice", to, to, {}, "2006-12-31 23:59:59", 0, false}; }

// Every message the client side must frame, in one stream, mixing messages that carry payloads
// with fixed-size ones.
Buffer clientStream() {
    return concat({buildSucLog({}, "dir-line\r\n", "alice\tOffline\r\n"), buildStatus({"alice", "Online"}),
                   buildChat(chat("bob"), "hello"), buildMultChat({}, "bob\r\ncarol\r\n", "hi all"),
                   buildFileSend({}), buildKikOut({"faillog"}), buildFailLog({"invalid username"}),
                   buildChgPass({"bob", "pw"}), buildChgInfo({}), buildAvInvite({})});
}

// Each expected size is header and record plus the payload lengths; for example, suclog is 168 +
// 10 for "dir-line\r\n" + 15 for "alice\tOffline\r\n" = 193.
const std::vector<Received> kClientStreamMessages = {
    {Command::SucLog, "dir-line\r\n", "alice\tOffline\r\n", 168 + 10 + 15},
    {Command::Status, "", "", 48},
    {Command::Chat, "hello", "", 177 + 5},
    {Command::MultChat, "bob\r\ncarol\r\n", "hi all", 260 + 12 + 6},
    {Command::FileSend, "", "", 469},
    {Command::KikOut, "", "", 272},
    {Command::FailLog, "", "", 117},
    {Command::ChgPass, "", "", 58},
    {Command::ChgInfo, "", "", 596},
    {Command::AvInvite, "", "", 275},
};

TEST(Framer, TwoMessagesInOneChunkComeOutTogether) {
    Framer framer(FramerSide::Server);
    framer.feed(concat({buildStatus({"alice", "Online"}), buildChat(chat("bob"), "hi")}));
    const auto received = drain(framer);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].command, Command::Status);
    EXPECT_EQ(received[1], (Received{Command::Chat, "hi", "", 179}));
    // Both messages were consumed, so no byte of the chunk is left buffered.
    EXPECT_EQ(framer.buffered(), 0u);
}

TEST(Framer, StreamSplitAtEveryByteBoundaryGivesTheSameMessages) {
    const Buffer stream = clientStream();
    // Every split from 0 to the full length, including splits inside a header and inside a length
    // field, must give the same frames in the same order.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        Framer framer(FramerSide::Client);
        framer.feed(ByteView(stream).first(split));
        auto received = drain(framer);
        framer.feed(ByteView(stream).subspan(split));
        const auto rest = drain(framer);
        received.insert(received.end(), rest.begin(), rest.end());
        ASSERT_EQ(received, kClientStreamMessages) << "split at " << split;
    }
}

TEST(Framer, StreamFedOneByteAtATimeGivesTheSameMessages) {
    const Buffer stream = clientStream();
    Framer framer(FramerSide::Client);
    std::vector<Received> received;
    // Feeding one byte at a time and draining after each byte checks that next keeps a partial
    // message buffered instead of reading ahead.
    for (const std::byte b : stream) {
        framer.feed(ByteView(&b, 1));
        const auto some = drain(framer);
        received.insert(received.end(), some.begin(), some.end());
    }
    EXPECT_EQ(received, kClientStreamMessages);
}

TEST(Framer, LargeSucLogOverManyChunksThenTheNextMessage) {
    // The directory text passes 300 KiB, so the suclog arrives over about two hundred 1460-byte
    // chunks before the status message that follows it.
    std::string directory;
    while (directory.size() < 300 * 1024) directory += "user\tUser\tFirst\tLast\t1\tDept\t\t\t\t\t\t\t\t\t\t\t\tFalse\t\r\n";
    const Buffer stream = concat({buildSucLog({}, directory, "alice\tOffline\r\n"), buildStatus({"bob", "Away"})});
    Framer framer(FramerSide::Client);
    std::vector<Received> received;
    for (std::size_t at = 0; at < stream.size(); at += 1460) {
        framer.feed(ByteView(stream).subspan(at, std::min<std::size_t>(1460, stream.size() - at)));
        const auto some = drain(framer);
        received.insert(received.end(), some.begin(), some.end());
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].command, Command::SucLog);
    EXPECT_EQ(received[0].payload1, directory);
    EXPECT_EQ(received[0].payload2, "alice\tOffline\r\n");
    EXPECT_EQ(received[1].command, Command::Status);
}

// At the server, alive is read as the 16-byte header alone, so the stated length of 100 is ignored
// and the status that follows is still found.
TEST(Framer, ServerReadsAliveAsTheHeaderOnlyAndGoesOn) {
    Buffer alive = buildAlive();
    writeInteger(alive, 12, 100);  // whatever the header says, alive has no body
    Framer framer(FramerSide::Server);
    framer.feed(concat({alive, buildStatus({"alice", "Busy"})}));
    const auto received = drain(framer);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (Received{Command::Alive, "", "", 16}));
    EXPECT_EQ(received[1].command, Command::Status);
}

// For these commands the framer reads readSize bytes for the given side and ignores statedLength,
// which is written into the header's length field at offset 12.
struct FixedSizeCase {
    const char* name;
    FramerSide side;
    Buffer message;
    std::int32_t statedLength;
    std::size_t readSize;
    friend void PrintTo(const FixedSizeCase& c, std::ostream* os) { *os << c.name; }
};

class FixedSizeTest : public ::testing::TestWithParam<FixedSizeCase> {};

TEST_P(FixedSizeTest, ReadsTheFixedSizeWhateverTheHeaderSays) {
    const auto& c = GetParam();
    Buffer message = c.message;
    writeInteger(message, 12, c.statedLength);
    Framer framer(c.side);
    framer.feed(concat({message, buildStatus({"x", "Online"})}));
    const auto received = drain(framer);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size, c.readSize);
    EXPECT_EQ(received[1].command, Command::Status);
}

// Stated lengths include 0 and values both below and above the real body size; for example,
// chgpass stated as 580 is still read as 58 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedSizeTest,
    ::testing::Values(FixedSizeCase{"client_kikout", FramerSide::Client, buildKikOut({"x"}), 0, 272},
                      FixedSizeCase{"client_faillog", FramerSide::Client, buildFailLog({"x"}), 7, 117},
                      FixedSizeCase{"client_chgpass", FramerSide::Client, buildChgPass({}), 580, 58},
                      FixedSizeCase{"client_chginfo", FramerSide::Client, buildChgInfo({}), 42, 596},
                      FixedSizeCase{"server_chgpass", FramerSide::Server, buildChgPass({}), 1, 58},
                      FixedSizeCase{"server_chginfo", FramerSide::Server, buildChgInfo({}), 0, 596}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Framer, HeaderWithGarbageAfterTheNameIsRecognised) {
    Buffer message = buildStatus({"alice", "Online"});
    // Overwrites bytes 7 to 11, which lie after the six-letter name and before the length field at
    // offset 12; the command must still be recognised.
    for (std::size_t i = 7; i < 12; ++i) message[i] = std::byte{0xA5};
    Framer framer(FramerSide::Server);
    framer.feed(message);
    ASSERT_EQ(drain(framer).size(), 1u);
}

TEST(Framer, RecordLongerThanTheTableIsReadWholeAndTheStreamStaysInStep) {
    Buffer message = buildStatus({"alice", "Online"});
    // A status message is 48 bytes, so its record is 32. Stating 40 and appending 8 bytes makes
    // the framer take 16 + 40 = 56 bytes, and the alive that follows still starts where it should.
    writeInteger(message, 12, 40);
    message.insert(message.end(), 8, std::byte{0x77});
    Framer framer(FramerSide::Server);
    framer.feed(concat({message, buildAlive()}));
    const auto received = drain(framer);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size, 56u);
    EXPECT_EQ(received[1].command, Command::Alive);
}

struct ErrorCase {
    const char* name;
    FramerSide side;
    Buffer bytes;
    std::string error;
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

// Overwrites the header's body length at offset 12 with the given value.
Buffer withLength(Buffer message, std::int32_t length) {
    writeInteger(message, 12, length);
    return message;
}

// Writes the two suclog payload lengths at record offsets 144 and 148, after the 16-byte header,
// without adding any payload bytes.
Buffer sucLogWithLengths(std::int32_t directory, std::int32_t online) {
    Buffer message = buildSucLog({}, "", "");
    writeInteger(message, 16 + 144, directory);
    writeInteger(message, 16 + 148, online);
    return message;
}

class FramerErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FramerErrorTest, IsAProtocolErrorThatStays) {
    const auto& c = GetParam();
    Framer framer(c.side);
    framer.feed(c.bytes);
    Frame frame;
    ASSERT_EQ(framer.next(frame), Framer::Result::Error);
    EXPECT_EQ(framer.error(), c.error);
    // Even a valid message fed after the error must not clear it, because the start of the next
    // header can no longer be known.
    framer.feed(buildStatus({"x", "Online"}));
    EXPECT_EQ(framer.next(frame), Framer::Result::Error) << "a reader that lost its place cannot recover";
}

// Covers a server-side command seen by the client, an unknown name at the client, negative lengths
// and lengths above a command's limit (581 for status), and a chat body too short for its 161-byte
// record. It also covers suclog payload lengths out of range. At the server, an unknown command
// with an absurd length is refused rather than skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramerErrorTest,
    ::testing::Values(
        ErrorCase{"server_command_at_the_client", FramerSide::Client, buildLogin({}), "unknown command \"login\""},
        ErrorCase{"unknown_command_at_the_client", FramerSide::Client,
                  test::hexBytes("04 6A 75 6E 6B 00 00 00 00 00 00 00 00 00 00 00"), "unknown command \"junk\""},
        ErrorCase{"unknown_command_with_absurd_length", FramerSide::Server,
                  test::hexBytes("04 6A 75 6E 6B 00 00 00 00 00 00 00 FF FF FF 7F"),
                  "body length 2147483647 of \"junk\" is out of range"},
        ErrorCase{"negative_length", FramerSide::Server, withLength(buildStatus({}), -1),
                  "body length -1 of \"status\" is out of range"},
        ErrorCase{"oversized_length", FramerSide::Server, withLength(buildStatus({}), 581),
                  "body length 581 of \"status\" is out of range"},
        ErrorCase{"huge_length", FramerSide::Client, withLength(buildChat(chat("b"), ""), 0x7FFFFFFF),
                  "body length 2147483647 of \"chat\" is out of range"},
        ErrorCase{"fixed_size_command_with_negative_length", FramerSide::Client, withLength(buildKikOut({}), -5),
                  "body length -5 of \"kikout\" is out of range"},
        ErrorCase{"record_too_short_for_its_fields", FramerSide::Server, withLength(buildChat(chat("b"), ""), 100),
                  "\"chat\" record of 100 bytes is shorter than 161"},
        ErrorCase{"suclog_negative_text", FramerSide::Client, sucLogWithLengths(-1, 0),
                  "suclog text lengths -1/0 are out of range"},
        ErrorCase{"suclog_absurd_text", FramerSide::Client, sucLogWithLengths(0, 0x7FFFFFFF),
                  "suclog text lengths 0/2147483647 are out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SkipCase {
    const char* name;
    Buffer bytes;
};

class ServerSkipTest : public ::testing::TestWithParam<SkipCase> {};

// A newer client's command costs the server that message, not the session.
TEST_P(ServerSkipTest, UnknownCommandIsSkippedWithItsBody) {
    Framer framer(FramerSide::Server);
    const Buffer& unknown = GetParam().bytes;
    // All but the last byte is fed, so the skip must wait for the whole body: next returns
    // NeedMore and does not drop part of the message early.
    framer.feed(ByteView(unknown).first(unknown.size() - 1));
    Frame frame;
    ASSERT_EQ(framer.next(frame), Framer::Result::NeedMore) << "the body is skipped whole, not in part";
    framer.feed(ByteView(unknown).last(1));
    framer.feed(buildStatus({"x", "Online"}));
    ASSERT_EQ(framer.next(frame), Framer::Result::Frame);
    EXPECT_EQ(frame.command, Command::Status);
    // Only the unknown message is counted; the status after it is framed normally, and nothing is
    // left over.
    EXPECT_EQ(framer.skipped(), 1u);
    EXPECT_EQ(framer.next(frame), Framer::Result::NeedMore);
}

// Appends body bytes of 0x5A to a hex header so that the framer has a body to skip.
Buffer withBody(const char* head, std::size_t body) {
    Buffer bytes = test::hexBytes(head);
    bytes.resize(bytes.size() + body, std::byte{0x5A});
    return bytes;
}

// Cases: an unknown name with no body, a name in different letter case, a name made of non-text
// bytes, a client-only command, and a UDP probe sent over TCP.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSkipTest,
    ::testing::Values(SkipCase{"header_only", withBody("04 6A 75 6E 6B 00 00 00 00 00 00 00 00 00 00 00", 0)},
                      SkipCase{"name_in_other_case", withBody("06 53 74 61 74 75 73 00 00 00 00 00 20 00 00 00", 32)},
                      SkipCase{"binary_name", withBody("02 01 FF 00 00 00 00 00 00 00 00 00 10 00 00 00", 16)},
                      SkipCase{"client_command_at_the_server", buildKikOut({"bye"})},
                      SkipCase{"udp_probe_over_tcp", buildProbe({})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Framer, ManyUnknownCommandsInOneBufferAreSkippedWithoutRecursion) {
    Framer framer(FramerSide::Server);
    const Buffer unknown = test::hexBytes("04 6A 75 6E 6B 00 00 00 00 00 00 00 00 00 00 00");
    // 200000 skips in one buffer would exhaust the stack if each skip recursed into next, so the
    // framer has to loop instead.
    for (int i = 0; i < 200000; ++i) framer.feed(unknown);
    framer.feed(buildStatus({"x", "Online"}));
    Frame frame;
    ASSERT_EQ(framer.next(frame), Framer::Result::Frame);
    EXPECT_EQ(framer.skipped(), 200000u);
}

TEST(Framer, AbsurdLengthsNeverAllocateAheadOfTheBytes) {
    Framer framer(FramerSide::Client);
    // Both payload lengths at kMaxSucLogText are legal, so the framer waits for more bytes. It
    // holds only the 168 bytes it received and reserves no room ahead for the announced payloads.
    framer.feed(sucLogWithLengths(kMaxSucLogText, kMaxSucLogText));
    Frame frame;
    EXPECT_EQ(framer.next(frame), Framer::Result::NeedMore);
    EXPECT_EQ(framer.buffered(), 168u);
}

TEST(Framer, PrepareAndCommitReadStraightIntoTheBuffer) {
    const Buffer message = buildChat(chat("bob"), "direct");
    Framer framer(FramerSide::Server);
    // prepare returns writable room at the end of the buffer, and commit adds the written count to
    // the stream, so bytes can be placed in the buffer without a separate copy through feed.
    auto room = framer.prepare(4096);
    ASSERT_GE(room.size(), message.size());
    std::copy(message.begin(), message.end(), room.begin());
    framer.commit(message.size());
    const auto received = drain(framer);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload1, "direct");
}

TEST(Framer, FrameViewsPointAtRecordAndPayloads) {
    Framer framer(FramerSide::Client);
    const Buffer message = buildMultChat({"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "alice"}, "bob\r\n", "text");
    framer.feed(message);
    Frame frame;
    ASSERT_EQ(framer.next(frame), Framer::Result::Frame);
    // frame.message covers the whole message, frame.record covers only the fixed record that
    // decode accepts, and the two payload views follow in order.
    EXPECT_TRUE(std::equal(frame.message.begin(), frame.message.end(), message.begin(), message.end()));
    EXPECT_EQ(frame.record.size(), kMultChatMsgSize);
    MultChatMsg decoded;
    ASSERT_TRUE(decode(frame.record, decoded));
    EXPECT_EQ(decoded.senderId, "alice");
    EXPECT_EQ(asText(frame.payload1), "bob\r\n");
    EXPECT_EQ(asText(frame.payload2), "text");
}

}  // namespace
}  // namespace kro
