/*
 * Checks the protocol's text forms. It covers colours (named or "$" plus hex, read back from other
 * spellings), the fixed nineteen-character date-time, braced GUIDs, rights strings of zeros and
 * ones, and semicolon-ended address lists. Each value is written and read back, and text that is
 * not well formed is refused as an empty optional.
 */
#include "protocol/WireTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace kro {
namespace {

struct ColorCase {
    std::uint32_t value;
    std::string text;
    friend void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.text; }
};

class ColorTextTest : public ::testing::TestWithParam<ColorCase> {};

// Both directions are checked from one case, so each listed name must be the one colorToText
// prefers for its value.
TEST_P(ColorTextTest, WritesNameOrHexAndReadsItBack) {
    EXPECT_EQ(colorToText(GetParam().value), GetParam().text);
    EXPECT_EQ(colorFromText(GetParam().text), GetParam().value);
}

// The pairs show the low byte holds red and the third byte blue (0x0000FF is clRed, 0xFF0000 is
// clBlue). A value without a name is written as "$" and eight upper-case hex digits.
INSTANTIATE_TEST_SUITE_P(Cases, ColorTextTest,
                         ::testing::Values(ColorCase{0x000000, "clBlack"}, ColorCase{0x0000FF, "clRed"},
                                           ColorCase{0xFF0000, "clBlue"}, ColorCase{0xFFFFFF, "clWhite"},
                                           ColorCase{0xA4A0A0, "clMedGray"}, ColorCase{0xF0CAA6, "clSkyBlue"},
                                           ColorCase{0x00FF8000, "$00FF8000"}, ColorCase{0x00000001, "$00000001"},
                                           ColorCase{0xFF000008, "clWindowText"}, ColorCase{0xFF00000F, "clBtnFace"},
                                           ColorCase{0xFF000002, "clActiveCaption"},
                                           ColorCase{0x20000000, "clDefault"}));

struct ColorReadCase {
    std::string text;
    // An empty optional means the text must be refused.
    std::optional<std::uint32_t> value;
    friend void PrintTo(const ColorReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ColorReadTest : public ::testing::TestWithParam<ColorReadCase> {};

TEST_P(ColorReadTest, AcceptsOtherSpellingsAndRefusesGarbage) {
    EXPECT_EQ(colorFromText(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorReadTest,
                         ::testing::Values(ColorReadCase{"CLRED", 0x0000FF}, ColorReadCase{"$ff8000", 0xFF8000},
                                           ColorReadCase{"255", 255}, ColorReadCase{"-16777208", 0xFF000008},
                                           ColorReadCase{"", std::nullopt}, ColorReadCase{"$", std::nullopt},
                                           ColorReadCase{"$123456789", std::nullopt},
                                           ColorReadCase{"clNotAColour", std::nullopt},
                                           ColorReadCase{"12abc", std::nullopt}));

TEST(DateTimeText, FormatsNineteenCharacters) {
    // Every field is zero-padded, so single-digit months, days and times still give nineteen
    // characters.
    EXPECT_EQ(formatDateTime({2006, 12, 31, 23, 59, 59}), "2006-12-31 23:59:59");
    EXPECT_EQ(formatDateTime({2024, 1, 2, 3, 4, 5}), "2024-01-02 03:04:05");
    // The current time must also fit the fixed length and parse back, tying the writer to the
    // reader.
    EXPECT_EQ(currentDateTimeText().size(), kDateTimeTextLength);
    EXPECT_TRUE(parseDateTime(currentDateTimeText()));
}

struct DateCase {
    const char* name;
    std::string text;
    std::optional<DateTimeFields> fields;
    friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }
};

class DateTimeParseTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTimeParseTest, ParsesOnlyValidTexts) { EXPECT_EQ(parseDateTime(GetParam().text), GetParam().fields); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeParseTest,
    ::testing::Values(DateCase{"valid", "2006-12-31 23:59:59", DateTimeFields{2006, 12, 31, 23, 59, 59}},
                      DateCase{"leap_day", "2024-02-29 00:00:00", DateTimeFields{2024, 2, 29, 0, 0, 0}},
                      DateCase{"not_a_leap_year", "2023-02-29 00:00:00", std::nullopt},
                      DateCase{"century_not_leap", "1900-02-29 00:00:00", std::nullopt},
                      DateCase{"month_13", "2006-13-01 00:00:00", std::nullopt},
                      DateCase{"hour_24", "2006-12-31 24:00:00", std::nullopt},
                      DateCase{"other_pattern", "31.12.2006 23:59:59", std::nullopt},
                      DateCase{"cut_short", "2006-12-31 23:59", std::nullopt},
                      DateCase{"signs_in_digits", "2006-+2-31 23:59:59", std::nullopt},
                      DateCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuidText, NewGuidsAreWellFormedAndDistinct) {
    std::set<std::string> seen;
    // A thousand new GUIDs must all pass isGuidText, and the set must end with a thousand entries,
    // so no two were equal.
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = newGuidText();
        ASSERT_TRUE(isGuidText(guid)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(GuidText, RecognisesOnlyTheBracedUpperCaseForm) {
    EXPECT_TRUE(isGuidText("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
    // Lower-case hex is refused, as are missing braces, misplaced dashes and non-hex letters.
    EXPECT_FALSE(isGuidText("{6b29fc40-ca47-1067-b31d-00dd010662da}"));
    EXPECT_FALSE(isGuidText("6B29FC40-CA47-1067-B31D-00DD010662DA"));
    EXPECT_FALSE(isGuidText("{6B29FC40CA47-1067-B31D-00DD010662DA0}"));
    EXPECT_FALSE(isGuidText("{6B29FC40-CA47-1067-B31D-00DD010662DG}"));
    // Text shaped like a path in place of the hex groups is refused.
    EXPECT_FALSE(isGuidText("{..\\..\\evil-1067-B31D-00DD010662DA}"));
}

TEST(RightsText, PositionsAreOneBasedAndOnlyOneAllows) {
    // Voice is position 1 and Broadcast is position 8, read from the left.
    EXPECT_TRUE(hasRight("10000000", Right::Voice));
    EXPECT_FALSE(hasRight("10000000", Right::SendFile));
    EXPECT_TRUE(hasRight("00000001", Right::Broadcast));
    // Seven characters have no position 8, and that counts as no right.
    EXPECT_FALSE(hasRight("0000000", Right::Broadcast)) << "a missing position is refused";
    EXPECT_FALSE(hasRight("00000x00", Right::Invisible));
    EXPECT_FALSE(hasRight("", Right::Voice));
}

TEST(RightsText, ValidTextsHoldOnlyZerosAndOnesUpToNine) {
    EXPECT_TRUE(isValidRightsText("11111111"));
    EXPECT_TRUE(isValidRightsText(""));
    EXPECT_TRUE(isValidRightsText("101010101"));
    // Ten characters are one too many, while an empty text passes.
    EXPECT_FALSE(isValidRightsText("1111111111"));
    EXPECT_FALSE(isValidRightsText("1112"));
    EXPECT_FALSE(isValidRightsText("11 1"));
}

TEST(AddressList, BuildsTheExample) {
    const std::vector<std::string> ips = {"192.168.1.20", "10.0.0.5"};
    // Every entry, the last included, ends with ';', and an empty list gives an empty text.
    EXPECT_EQ(buildAddressList(ips, 1974), "192.168.1.20:1974;10.0.0.5:1974;");
    EXPECT_EQ(buildAddressList({}, 1974), "");
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<UdpAddress> addresses;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class AddressListParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AddressListParseTest, ParsesEntriesEndedBySemicolons) {
    EXPECT_EQ(parseAddressList(GetParam().text), GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressListParseTest,
    ::testing::Values(
        ParseCase{"two_entries", "192.168.1.20:1974;10.0.0.5:1975;", {{"192.168.1.20", 1974}, {"10.0.0.5", 1975}}},
        ParseCase{"last_entry_without_semicolon_is_ignored", "1.2.3.4:1974;5.6.7.8:1974", {{"1.2.3.4", 1974}}},
        ParseCase{"entry_without_port_is_skipped", "1.2.3.4;5.6.7.8:1976;", {{"5.6.7.8", 1976}}},
        ParseCase{"port_out_of_range_is_skipped", "1.2.3.4:70000;1.2.3.4:0;1.2.3.4:x;", {}},
        ParseCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
