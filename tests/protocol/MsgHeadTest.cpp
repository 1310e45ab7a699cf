/*
 * Checks the fixed-size message header. The builders must produce the expected header bytes,
 * matchCommand must recognise a command only from an exactly matching length-prefixed name, and
 * decode must recover the name and the length. Raw headers come in through hexBytes and results
 * are compared with hexOf, so any change to the header layout shows up as a differing hex string.
 * The header is treated as kHeadSize bytes whose name is compared case-sensitively; any bytes
 * between the name and the length field are ignored.
 */
#include "protocol/MsgHead.h"

#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/SessionRecords.h"

namespace kro {
namespace {

using test::hexBytes;
using test::hexOf;

TEST(MsgHead, StatusHeaderHasNameZerosAndLength32) {
    const Buffer message = buildStatus({"alice", "Online"});
    // Only the first kHeadSize bytes are compared, so the contents of the status record after the
    // header cannot affect this test.
    EXPECT_EQ(hexOf(ByteView(message).first(kHeadSize)), "06 73 74 61 74 75 73 00 00 00 00 00 20 00 00 00");
}

TEST(MsgHead, AliveIsTheHeaderAlone) {
    EXPECT_EQ(hexOf(buildAlive()), "05 61 6C 69 76 65 00 00 00 00 00 00 00 00 00 00");
}

TEST(MsgHead, BytesAfterTheNameAreIgnored) {
    // This has the same name and length as a clean status header, but with junk between them
    // instead of zeros. Decoding must therefore end the name at its own length byte, not at a zero
    // byte.
    const Buffer head = hexBytes("06 73 74 61 74 75 73 DE AD BE EF 99 20 00 00 00");
    EXPECT_EQ(matchCommand(head), Command::Status);
    MsgHead decoded;
    ASSERT_TRUE(decode(head, decoded));
    EXPECT_EQ(decoded, (MsgHead{"status", 32}));
}

struct NameCase {
    const char* name;
    const char* hex;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class UnmatchedNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnmatchedNameTest, MatchesNoCommand) { EXPECT_FALSE(matchCommand(hexBytes(GetParam().hex))); }

// The last case holds only part of a header, so matchCommand has to check the buffer size before
// it reads the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnmatchedNameTest,
    ::testing::Values(NameCase{"one_letter_in_upper_case", "06 53 74 61 74 75 73 00 00 00 00 00 20 00 00 00"},
                      NameCase{"length_byte_one_short", "05 73 74 61 74 75 73 00 00 00 00 00 20 00 00 00"},
                      NameCase{"length_byte_one_long", "07 73 74 61 74 75 73 00 00 00 00 00 20 00 00 00"},
                      NameCase{"length_zero", "00 73 74 61 74 75 73 00 00 00 00 00 20 00 00 00"},
                      NameCase{"length_beyond_eleven", "0C 73 74 61 74 75 73 00 00 00 00 00 20 00 00 00"},
                      NameCase{"unknown_name", "04 6A 75 6E 6B 00 00 00 00 00 00 00 00 00 00 00"},
                      NameCase{"shorter_than_a_header", "06 73 74 61 74 75 73"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgHead, EveryCommandNameRoundTrips) {
    // The loop covers only the enumerators from 0 up to Command::Video, so a command placed after
    // Video would not be checked.
    for (int i = 0; i <= static_cast<int>(Command::Video); ++i) {
        const auto command = static_cast<Command>(i);
        // The 0xEE fill stops a zero-initialised buffer from hiding a header byte that writeHead
        // leaves unwritten.
        Buffer head(kHeadSize, std::byte{0xEE});
        writeHead(head, command, 7);
        EXPECT_EQ(matchCommand(head), command) << command;
        MsgHead decoded;
        ASSERT_TRUE(decode(head, decoded));
        EXPECT_EQ(decoded, (MsgHead{std::string(commandName(command)), 7}));
    }
}

}  // namespace
}  // namespace kro
