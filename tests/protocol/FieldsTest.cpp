/*
 * Checks the primitive field codecs used by the records. These are NUL-terminated text fields cut
 * to width minus one bytes without splitting a UTF-8 character, length-prefixed short strings,
 * little-endian words and integers, bytes and bools. Buffers are prefilled with 0xEE, so a write
 * outside a field, or a byte a writer failed to zero, shows up in the expected hex.
 */
#include "protocol/Fields.h"

#include <gtest/gtest.h>

#include "TestBytes.h"
#include "protocol/WireCodePage.h"

namespace kro {
namespace {

using test::hexOf;

struct TextCase {
    const char* name;
    std::string text;
    std::size_t width;
    std::string expectedRead;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class TextFieldTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFieldTest, WritesAtMostWidthMinusOneBytesAndReadsThemBack) {
    const auto& c = GetParam();
    // The field sits at offset 1 with one sentinel byte on each side, so a write past either end
    // changes a sentinel.
    Buffer record(c.width + 2, std::byte{0xEE});
    writeText(record, 1, c.width, c.text);
    EXPECT_EQ(readText(record, 1, c.width), c.expectedRead);
    EXPECT_EQ(record[1 + c.expectedRead.size()], std::byte{0}) << "a NUL follows the characters";
    EXPECT_EQ(record.front(), std::byte{0xEE}) << "the byte before the field is untouched";
    EXPECT_EQ(record.back(), std::byte{0xEE}) << "the byte after the field is untouched";
}

// With width 5 at most 4 bytes are written. "ab" plus a 3-byte character needs 5, so the whole
// character is dropped, while "a" plus the same character is exactly 4 bytes and fits.
INSTANTIATE_TEST_SUITE_P(Cases, TextFieldTest,
                         ::testing::Values(TextCase{"empty", "", 21, ""}, TextCase{"short", "alice", 21, "alice"},
                                           TextCase{"exactly_width_minus_one", std::string(20, 'x'), 21,
                                                    std::string(20, 'x')},
                                           TextCase{"too_long_is_cut", std::string(30, 'y'), 21, std::string(20, 'y')},
                                           // "ab" then a 3-byte character that would straddle byte 4
                                           TextCase{"utf8_cut_before_character", "ab\xE4\xB8\xAD", 5, "ab"},
                                           TextCase{"utf8_whole_character_fits", "a\xE4\xB8\xAD", 5, "a\xE4\xB8\xAD"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextField, ReaderStopsAtFirstNulAndIgnoresWhatFollows) {
    const Buffer record = test::hexBytes("61 62 00 63 64");
    EXPECT_EQ(readText(record, 0, 5), "ab");
}

TEST(TextField, ReaderTakesAllBytesWhenThereIsNoNul) {
    const Buffer record = toBuffer("abcdef");
    EXPECT_EQ(readText(record, 0, 4), "abcd");
}

TEST(TextField, WriterZeroesTheRestOfTheField) {
    Buffer record(8, std::byte{0xEE});
    writeText(record, 0, 8, "ab");
    EXPECT_EQ(hexOf(record), "61 62 00 00 00 00 00 00");
}

TEST(ShortString, WritesLengthByteCharactersAndZeros) {
    Buffer record(11, std::byte{0xEE});
    writeShortString(record, 0, 11, "Online");
    // One length byte holding 6, then the six characters, then zeros up to the end of the 11-byte
    // field.
    EXPECT_EQ(hexOf(record), "06 4F 6E 6C 69 6E 65 00 00 00 00");
    EXPECT_EQ(readShortString(record, 0, 11), "Online");
}

TEST(ShortString, LongTextIsCutToWidthMinusOne) {
    Buffer record(11);
    writeShortString(record, 0, 11, "Invisible-and-more");
    // An 11-byte field holds the length byte plus at most 10 characters, which leaves
    // "Invisible-".
    EXPECT_EQ(readShortString(record, 0, 11), "Invisible-");
}

TEST(ShortString, LengthByteBeyondTheFieldReadsOnlyTheField) {
    Buffer record = toBuffer("\xFF" "abcdefghijklmno");
    // The stored length byte claims more than the field holds, but the reader takes only the 10
    // characters inside the field.
    EXPECT_EQ(readShortString(record, 0, 11), "abcdefghij");
}

TEST(Numbers, AreLittleEndianAtAnyOffset) {
    Buffer record(9);
    writeWord(record, 1, 0x1234);
    writeInteger(record, 3, -2);
    writeByte(record, 7, 0xAB);
    writeBool(record, 8, true);
    // A word is 2 bytes and an integer 4, both least significant byte first; -2 is stored in two's
    // complement as FE FF FF FF.
    EXPECT_EQ(hexOf(record), "00 34 12 FE FF FF FF AB 01");
    EXPECT_EQ(readWord(record, 1), 0x1234);
    EXPECT_EQ(readInteger(record, 3), -2);
    EXPECT_EQ(readByte(record, 7), 0xAB);
    EXPECT_TRUE(readBool(record, 8));
}

TEST(Numbers, AnyNonZeroByteIsTrue) {
    const Buffer record = test::hexBytes("00 02 FF");
    EXPECT_FALSE(readBool(record, 0));
    EXPECT_TRUE(readBool(record, 1));
    EXPECT_TRUE(readBool(record, 2));
}

TEST(FitText, CutsLikeTheWriter) {
    // Width 21 leaves 20 characters, the same cut writeText makes, so a caller can know in advance
    // what will be stored.
    EXPECT_EQ(fitText(std::string(25, 'z'), 21), std::string(20, 'z'));
    EXPECT_EQ(fitText("short", 21), "short");
}

}  // namespace
}  // namespace kro
