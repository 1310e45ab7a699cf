/*
 * Checks the tab-separated text forms of the user directory and the online list.
 * buildDirectoryText and buildOnlineText write one CRLF-ended line per entry. parseDirectoryText
 * and parseOnlineText read those lines back and skip lines that lack enough fields.
 */
#include "protocol/DirectoryText.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

DirectoryEntry sampleEntry(std::string userId) {
    return {userId,
            userId,
            "3",
            "Sales",
            "False",
            {"First", "Last", "Female", "Manager", "a@b.c", "Road 1", "12345", "555-1", "555-2", "State",
             "City", "1980-01-02", "remark", "555-3"}};
}

TEST(DirectoryText, LinesHaveNineteenTabSeparatedFieldsAndEndWithCrLf) {
    const std::vector<DirectoryEntry> entries = {sampleEntry("alice"), sampleEntry("bob")};
    const std::string text = buildDirectoryText(entries);
    EXPECT_TRUE(text.ends_with("\r\n"));
    const auto firstLine = std::string_view(text).substr(0, text.find("\r\n"));
    EXPECT_EQ(std::count(firstLine.begin(), firstLine.end(), '\t'), 18);
    // The wire order differs from the struct order: first and last name come right after the first
    // two fields, ahead of the department fields, and the flag is second to last, before the fax.
    EXPECT_TRUE(firstLine.starts_with("alice\talice\tFirst\tLast\t3\tSales\t"));
    EXPECT_TRUE(firstLine.ends_with("\tFalse\t555-3"));
    EXPECT_EQ(parseDirectoryText(text), entries);
}

TEST(DirectoryText, TabCrAndLfInValuesBecomeBlanks) {
    DirectoryEntry entry = sampleEntry("alice");
    entry.details.remark = "two\r\nlines\tand a tab";
    entry.details.fax = "fax\tat the end";
    const auto parsed = parseDirectoryText(buildDirectoryText(std::vector{entry}));
    ASSERT_EQ(parsed.size(), 1u);
    // The builder turns each tab, CR and LF into one blank, so "\r\n" becomes two blanks and no
    // value can split a line or a field.
    EXPECT_EQ(parsed[0].details.remark, "two  lines and a tab");
    EXPECT_EQ(parsed[0].details.fax, "fax at the end");
}

TEST(DirectoryText, EmptyFieldsSurvive) {
    DirectoryEntry entry;
    entry.userId = "carol";
    const auto parsed = parseDirectoryText(buildDirectoryText(std::vector{entry}));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0], entry);
}

TEST(DirectoryText, LastFieldRunsToTheEndOfTheLine) {
    const std::string line = "u\tu\tf\tl\t0\tOthers\t\t\t\t\t\t\t\t\t\t\t\tFalse\tfax\twith\ttabs\r\n";
    const auto parsed = parseDirectoryText(line);
    ASSERT_EQ(parsed.size(), 1u);
    // Only the first eighteen tabs split fields; the nineteenth field, fax, takes the rest of the
    // line, tabs included.
    EXPECT_EQ(parsed[0].details.fax, "fax\twith\ttabs");
    EXPECT_EQ(parsed[0].deptName, "Others");
}

TEST(DirectoryText, ShortLinesAreSkippedAndTheRestIsKept) {
    // The broken line has too few fields, and the extra CRLF at the end makes an empty line; both
    // are dropped, and bob's line is still parsed.
    const std::string text =
        "broken\tline\r\n" + buildDirectoryText(std::vector{sampleEntry("bob")}) + "\r\n";
    const auto parsed = parseDirectoryText(text);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].userId, "bob");
}

TEST(DirectoryText, EmptyTextHasNoEntries) {
    EXPECT_TRUE(parseDirectoryText("").empty());
}

TEST(OnlineText, OneLinePerConnection) {
    const std::vector<OnlineEntry> entries = {
        {"alice", "Online"}, {"New sign in", "Offline"}, {"bob", "Invisible"}};
    const std::string text = buildOnlineText(entries);
    EXPECT_EQ(text, "alice\tOnline\r\nNew sign in\tOffline\r\nbob\tInvisible\r\n");
    EXPECT_EQ(parseOnlineText(text), entries);
}

TEST(OnlineText, LinesWithoutTabAreSkippedAndLoneLfIsALineEnd) {
    // Three lines: the first has no tab and is dropped, a lone "\n" ends the second, and the last
    // is kept even though it has no line end.
    EXPECT_EQ(parseOnlineText("garbage\r\nbob\tBusy\ncarol\tAway"),
              (std::vector<OnlineEntry>{{"bob", "Busy"}, {"carol", "Away"}}));
}

}  // namespace
}  // namespace kro
