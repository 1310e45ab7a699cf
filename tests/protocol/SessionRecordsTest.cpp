/*
 * Round-trips every session record type through encode and decode using typed tests, and checks
 * that truncated buffers are refused. sample<Rec> supplies one filled record per type, and
 * recordSize sizes the buffer that encode writes into. The size table and the offset tests pin the
 * wire layout, so a change to any field width or order fails here.
 */
#include "protocol/SessionRecords.h"

#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/Fields.h"

namespace kro {
namespace {

// There is no general definition, so every record type listed in SessionRecordTypes needs its own
// specialisation below, or the typed tests fail to link.
template <typename Rec>
Rec sample();

template <>
LoginRec sample() {
    return {"Alice", "abcdefghijk=", 1};
}
template <>
SucLogRec sample() {
    // Non-empty texts, texts containing line breaks and non-zero numbers catch any field that
    // encode skips or that decode leaves at its default.
    return {"Alice", "192.168.1.2\r\n10.0.0.1", "", 7412, 7416, 7418, "11111111", true, 20, 1234, 56};
}
template <>
FailLogRec sample() {
    return {std::string(kFailInvalidPassword)};
}
template <>
KickRec sample() {
    return {"You have been signed out because you sign in at another location."};
}
template <>
StatusRec sample() {
    return {"bob", "Invisible"};
}
template <>
ChgPassRec sample() {
    return {"bob", "secret7"};
}
template <>
ChgInfoRec sample() {
    return {"bob",     "Robert",   "Smith",    "Male",  "Engineer", "bob@example.com", "1 Long Road",
            "12345",   "555-0100", "555-0101", "State", "City",     "1980-02-29",      std::string(255, 'r'),
            "555-0102"};
}

template <typename Rec>
class SessionRecordTest : public ::testing::Test {};

using SessionRecordTypes =
    ::testing::Types<LoginRec, SucLogRec, FailLogRec, KickRec, StatusRec, ChgPassRec, ChgInfoRec>;
TYPED_TEST_SUITE(SessionRecordTest, SessionRecordTypes);

TYPED_TEST(SessionRecordTest, DecodeOfEncodeGivesTheRecordBack) {
    const TypeParam original = sample<TypeParam>();
    // The 0xEE fill means decode cannot pass just because unwritten bytes happen to be zero
    // already.
    Buffer bytes(recordSize(original), std::byte{0xEE});
    encode(original, bytes);
    TypeParam decoded{};
    ASSERT_TRUE(decode(bytes, decoded));
    EXPECT_EQ(decoded, original);
}

TYPED_TEST(SessionRecordTest, TruncatedBufferFailsCleanly) {
    const TypeParam original = sample<TypeParam>();
    Buffer bytes(recordSize(original));
    encode(original, bytes);
    TypeParam decoded{};
    // One byte short is the smallest possible truncation, so even a field that reaches the very
    // last byte of the record is covered.
    EXPECT_FALSE(decode(ByteView(bytes).first(bytes.size() - 1), decoded));
    EXPECT_FALSE(decode(ByteView{}, decoded));
}

struct SizeCase {
    const char* name;
    Buffer message;
    std::size_t size;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class MessageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MessageSizeTest, HasTheTotalSizeOfTheTable) {
    EXPECT_EQ(GetParam().message.size(), GetParam().size);
}

// Every total includes the header. Alive is the header alone at 16 bytes, so login's 59 is a
// 43-byte record whose last byte is the relogin flag at offset 42. The suclog total of 168 is the
// header plus the record with both texts empty.
INSTANTIATE_TEST_SUITE_P(Cases, MessageSizeTest,
                         ::testing::Values(SizeCase{"login", buildLogin(sample<LoginRec>()), 59},
                                           SizeCase{"suclog_without_texts", buildSucLog({}, "", ""), 168},
                                           SizeCase{"faillog", buildFailLog(sample<FailLogRec>()), 117},
                                           SizeCase{"kikout", buildKikOut(sample<KickRec>()), 272},
                                           SizeCase{"alive", buildAlive(), 16},
                                           SizeCase{"status", buildStatus(sample<StatusRec>()), 48},
                                           SizeCase{"chgpass", buildChgPass(sample<ChgPassRec>()), 58},
                                           SizeCase{"chginfo", buildChgInfo(sample<ChgInfoRec>()), 596}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SucLog, TextLengthsComeFromTheTextsAndTheTextsFollowTheRecord) {
    const Buffer message = buildSucLog(sample<SucLogRec>(), "dir\r\n", "alice\tOffline\r\n");
    // The 168 fixed bytes are followed by the 5-byte directory text and the 15-byte online text.
    ASSERT_EQ(message.size(), 168u + 5 + 15);
    SucLogRec decoded;
    // The record starts right after the header, and its two length fields must match the texts
    // that the builder was given.
    ASSERT_TRUE(decode(ByteView(message).subspan(kHeadSize), decoded));
    EXPECT_EQ(decoded.directoryLength, 5);
    EXPECT_EQ(decoded.onlineLength, 15);
    // The fixed part ends at 168, and the two texts follow there back to back with no separator.
    EXPECT_EQ(asText(ByteView(message).subspan(168)), "dir\r\nalice\tOffline\r\n");
}

TEST(SucLog, FieldsSitAtTheirOffsets) {
    Buffer record(kSucLogRecSize);
    encode(sample<SucLogRec>(), record);
    // These offsets are relative to the record, because this buffer has no header. The words at
    // 123, 125 and 127 take two bytes each. The text at 129 spans ten bytes, up to the flag byte
    // at 139, which comes just before the integer at 140.
    EXPECT_EQ(readWord(record, 123), 7412);
    EXPECT_EQ(readWord(record, 125), 7416);
    EXPECT_EQ(readWord(record, 127), 7418);
    EXPECT_EQ(readText(record, 129, 10), "11111111");
    EXPECT_EQ(readByte(record, 139), 1);
    EXPECT_EQ(readInteger(record, 140), 20);
}

TEST(ChgInfo, EmptyBirthdayIsAZeroLengthShortString) {
    ChgInfoRec rec = sample<ChgInfoRec>();
    rec.details.birthday.clear();
    Buffer record(kChgInfoRecSize, std::byte{0xEE});
    encode(rec, record);
    // Byte 282 is the birthday's length prefix, and it must be written as zero over the 0xEE fill.
    // The later field at 559 does not move when the birthday is empty.
    EXPECT_EQ(readByte(record, 282), 0);
    EXPECT_EQ(readText(record, 559, 21), "555-0102");
}

TEST(Login, ReloginByteIsAtOffset42) {
    Buffer record(kLoginRecSize);
    encode(LoginRec{"u", "p", 1}, record);
    // The relogin byte at 42 comes right after the 21-byte password field that starts at offset
    // 21.
    EXPECT_EQ(readByte(record, 42), 1);
    EXPECT_EQ(readText(record, 21, 21), "p");
}

}  // namespace
}  // namespace kro
