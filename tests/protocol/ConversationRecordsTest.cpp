/*
 * Checks the fixed-layout chat, multi-chat and file-send records. encode and decode must
 * round-trip each record, and each build function must put a header and the record ahead of the
 * record's text payloads. Fields must sit at the byte offsets that the tests read with the Fields
 * readers. The sample records share one font and one send time, so the expected values stay fixed.
 */
#include "protocol/ConversationRecords.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "TestBytes.h"
#include "protocol/Fields.h"

namespace kro {
namespace {

const MessageFont kFont{"$00FF8000", "Arial", 10, true, false, true};

ChatMsg sampleChat() { return {"alice", "Alice", "bob", "Bob", kFont, "2006-12-31 23:59:59", 0, false}; }

MultChatMsg sampleMultChat() {
    return {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "alice", "Alice", 0, kFont, "2006-12-31 23:59:59", 0, true};
}

FileSendMsg sampleFileSend() {
    return {"alice", "Alice", "bob", "Bob", "the report", "2006-12-31 23:59:59", "report.pdf",
            "{6B29FC40-CA47-1067-B31D-00DD010662DA}"};
}

template <typename Msg>
void expectRoundTrip(const Msg& original) {
    // The buffer is filled with 0xEE rather than zeros, so a field that encode fails to write
    // reads back as stray bytes and breaks the equality check instead of passing as an empty
    // string.
    Buffer bytes(recordSize(original), std::byte{0xEE});
    encode(original, bytes);
    Msg decoded{};
    ASSERT_TRUE(decode(bytes, decoded));
    EXPECT_EQ(decoded, original);
    // A view one byte shorter than recordSize must be refused, so decode has to check the length
    // before it reads any field.
    EXPECT_FALSE(decode(ByteView(bytes).first(bytes.size() - 1), decoded)) << "truncated record";
}

TEST(ConversationRecords, DecodeOfEncodeGivesTheRecordBack) {
    expectRoundTrip(sampleChat());
    expectRoundTrip(sampleMultChat());
    expectRoundTrip(sampleFileSend());
}

TEST(Chat, MessageIsHeaderRecordAndText) {
    const Buffer message = buildChat(sampleChat(), "hello /p01");
    // 177 bytes of header and chat record, then the 10 bytes of "hello /p01".
    ASSERT_EQ(message.size(), 177u + 10);
    const ByteView record = ByteView(message).subspan(kHeadSize, kChatMsgSize);
    EXPECT_EQ(readText(record, 42, 21), "bob") << "the server routes by offset 42";
    EXPECT_EQ(readText(record, 84, 17), "$00FF8000");
    EXPECT_EQ(readText(record, 101, 31), "Arial");
    EXPECT_EQ(readText(record, 132, 21), "2006-12-31 23:59:59");
    EXPECT_EQ(readWord(record, 153), 10);
    // The word at 158 is the text length: 10 here, and 0 in the empty-text test below.
    EXPECT_EQ(readWord(record, 158), 10);
    EXPECT_EQ(readByte(record, 160), 0);
    EXPECT_EQ(asText(ByteView(message).subspan(177)), "hello /p01");
}

TEST(Chat, EmptyTextHasLengthZeroAndNoTextBytes) {
    const Buffer message = buildChat(sampleChat(), "");
    EXPECT_EQ(message.size(), 177u);
    EXPECT_EQ(readWord(ByteView(message).subspan(kHeadSize), 158), 0);
}

TEST(Chat, TextLongerThanAWordCannotBeBuilt) {
    // kMaxWordPayload is the largest length the two-byte length word can carry; one byte more must
    // throw std::length_error, while exactly that length builds.
    EXPECT_THROW(buildChat(sampleChat(), std::string(kMaxWordPayload + 1, 'x')), std::length_error);
    EXPECT_NO_THROW(buildChat(sampleChat(), std::string(kMaxWordPayload, 'x')));
}

TEST(MultChat, MemberListThenTextFollowTheRecord) {
    const Buffer message = buildMultChat(sampleMultChat(), "bob\r\ncarol\r\n", "hi all");
    // Header and record take 260 bytes, followed by the 12-byte member list "bob\r\ncarol\r\n" and
    // then the 6-byte "hi all", in that order.
    ASSERT_EQ(message.size(), 260u + 12 + 6);
    const ByteView record = ByteView(message).subspan(kHeadSize, kMultChatMsgSize);
    // Length words: 12 at offset 165 for the member list and 6 at 241 for the text.
    EXPECT_EQ(readWord(record, 165), 12);
    EXPECT_EQ(readWord(record, 241), 6);
    EXPECT_EQ(readText(record, 123, 21), "alice");
    EXPECT_EQ(readByte(record, 243), 1);
    EXPECT_EQ(asText(ByteView(message).subspan(260)), "bob\r\ncarol\r\nhi all");
}

TEST(MultChat, ReservedBytesAreWrittenAsZerosAndIgnoredOnRead) {
    Buffer record(kMultChatMsgSize, std::byte{0xEE});
    encode(sampleMultChat(), record);
    // Bytes 41 to 122 are reserved. encode must zero them over the 0xEE fill, and after they are
    // overwritten with 0x5A the decoded record must still equal the sample.
    for (std::size_t i = 41; i < 123; ++i) ASSERT_EQ(record[i], std::byte{0}) << "byte " << i;
    for (std::size_t i = 41; i < 123; ++i) record[i] = std::byte{0x5A};
    MultChatMsg decoded;
    ASSERT_TRUE(decode(record, decoded));
    EXPECT_EQ(decoded, sampleMultChat());
}

TEST(FileSend, HasNoPayloadAndItsFieldsAtTheirOffsets) {
    const Buffer message = buildFileSend(sampleFileSend());
    // A file send has no text payload, so the message is only the header and the record.
    ASSERT_EQ(message.size(), 469u);
    const ByteView record = ByteView(message).subspan(kHeadSize);
    EXPECT_EQ(readText(record, 84, 256), "the report");
    EXPECT_EQ(readText(record, 361, 51), "report.pdf");
    EXPECT_EQ(readText(record, 412, 41), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
}

TEST(FileSend, LongValuesAreCutToTheirFields) {
    FileSendMsg msg = sampleFileSend();
    msg.fileName = std::string(60, 'f');
    msg.note = std::string(300, 'n');
    Buffer record(kFileSendMsgSize);
    encode(msg, record);
    FileSendMsg decoded;
    ASSERT_TRUE(decode(record, decoded));
    // Each field keeps width minus one characters. The 51-byte name field keeps 50 of the 60 and
    // the 256-byte note field keeps 255 of the 300, leaving the last byte for the NUL.
    EXPECT_EQ(decoded.fileName, std::string(50, 'f'));
    EXPECT_EQ(decoded.note, std::string(255, 'n'));
    EXPECT_EQ(decoded.sendTime, msg.sendTime) << "neighbouring fields are untouched";
}

}  // namespace
}  // namespace kro
