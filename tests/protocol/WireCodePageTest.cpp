/*
 * Checks two lookups. The first is how many bytes of a text can be kept under a byte limit without
 * ending inside a multi-byte character, for UTF-8, single-byte, GBK and Big5 code pages. The
 * second is which code page a spelled name maps to. Each FitCase runs as its own named instance
 * through the same assertion.
 */
#include "protocol/WireCodePage.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

struct FitCase {
    const char* name;
    CodePage page;
    std::string text;
    std::size_t maxBytes;
    std::size_t expected;
    // gtest prints a failing parameter through this, so a failure names the case instead of
    // dumping its bytes.
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class FitToCharBoundaryTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToCharBoundaryTest, NeverEndsInsideACharacter) {
    const auto& c = GetParam();
    EXPECT_EQ(fitToCharBoundary(c.text, c.maxBytes, c.page), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitToCharBoundaryTest,
    ::testing::Values(FitCase{"fits_whole", CodePage::Utf8, "abc", 5, 3},
                      FitCase{"ascii_cut", CodePage::Utf8, "abcdef", 4, 4},
                      FitCase{"utf8_two_byte_straddles", CodePage::Utf8, "a\xC3\xA9" "b", 2, 1},
                      FitCase{"utf8_three_byte_straddles", CodePage::Utf8, "\xE4\xB8\xAD\xE6\x96\x87", 5, 3},
                      FitCase{"utf8_four_byte_straddles", CodePage::Utf8, "x\xF0\x9F\x98\x80", 4, 1},
                      FitCase{"single_byte_cuts_anywhere", CodePage::SingleByte, "\xE9\xE9\xE9", 2, 2},
                      // GBK: a trail byte may be below 0x80 or look like a lead byte
                      FitCase{"gbk_pair_straddles", CodePage::Gbk, "a\xD6\xD0\xCE\xC4", 4, 3},
                      FitCase{"gbk_trail_looks_like_lead", CodePage::Gbk, "\x81\x81\x81\x81", 3, 2},
                      FitCase{"gb18030_four_byte_form", CodePage::Gbk, "\x81\x30\x81\x30" "a", 3, 0},
                      FitCase{"big5_pair_straddles", CodePage::Big5, "\xA4\xA4\xA4\xE5", 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageNames, KnownNamesAreAcceptedIgnoringCaseAndPunctuation) {
    EXPECT_EQ(codePageFromName("UTF-8"), CodePage::Utf8);
    EXPECT_EQ(codePageFromName("utf8"), CodePage::Utf8);
    EXPECT_EQ(codePageFromName("GBK"), CodePage::Gbk);
    EXPECT_EQ(codePageFromName("cp936"), CodePage::Gbk);
    EXPECT_EQ(codePageFromName("GB18030"), CodePage::Gbk);
    EXPECT_EQ(codePageFromName("Big5"), CodePage::Big5);
    EXPECT_EQ(codePageFromName("windows-1252"), CodePage::SingleByte);
    EXPECT_EQ(codePageFromName("ISO-8859-1"), CodePage::SingleByte);
}

TEST(CodePageNames, UnknownNamesAreRefused) {
    EXPECT_FALSE(codePageFromName("klingon"));
    EXPECT_FALSE(codePageFromName(""));
    // A bare prefix of a known family is refused, as is a family name without its number.
    EXPECT_FALSE(codePageFromName("windows-"));
    EXPECT_FALSE(codePageFromName("iso8859"));
}

}  // namespace
}  // namespace kro
