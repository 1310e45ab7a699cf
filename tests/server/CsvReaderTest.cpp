/*
 * Checks CsvReader::read on byte input. Each record keeps the line it starts on, and each
 * malformed record becomes a problem at its starting line while reading continues. The parameter
 * cases give both the records expected and the problem lines, compared in order.
 */
#include "server/core/CsvReader.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace kro::test {

using namespace kro::server;
namespace {

struct CsvCase {
    const char* name;
    QByteArray input;
    std::vector<CsvRecord> records;
    std::vector<int> problemLines;
    friend void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }
};

class CsvReaderTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReaderTest, ReadsRecordsWithTheLineTheyStartOn) {
    const CsvTable table = CsvReader::read(GetParam().input);
    EXPECT_EQ(table.records, GetParam().records);
    std::vector<int> problemLines;
    // Only problem lines are compared here; the full problems are printed on failure, and the
    // reason text is checked separately below.
    for (const auto& problem : table.problems) problemLines.push_back(problem.line);
    EXPECT_EQ(problemLines, GetParam().problemLines) << ::testing::PrintToString(table.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderTest,
    ::testing::Values(
        CsvCase{"empty_file", "", {}, {}}, CsvCase{"only_a_byte_order_mark", "\xEF\xBB\xBF", {}, {}},
        CsvCase{"header_only", "userid,department\n", {{1, {"userid", "department"}}}, {}},
        CsvCase{"no_line_end_at_the_end", "a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}, {}},
        CsvCase{"crlf_line_ends", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}, {}},
        CsvCase{"byte_order_mark_is_not_part_of_the_first_field",
                "\xEF\xBB\xBFuserid,x\r\n",
                {{1, {"userid", "x"}}},
                {}},
        CsvCase{"empty_fields", ",a,,\n", {{1, {"", "a", "", ""}}}, {}},
        CsvCase{"blank_lines_are_skipped_but_counted", "a\n\r\n\nb\n", {{1, {"a"}}, {4, {"b"}}}, {}},
        CsvCase{"quoted_comma_and_doubled_quotes",
                "\"Smith, John\",\"say \"\"hi\"\"\",\"\"\n",
                {{1, {"Smith, John", "say \"hi\"", ""}}},
                {}},
        CsvCase{"quoted_line_break_keeps_later_line_numbers",
                "id,note\r\na,\"two\r\nlines\"\r\nb,x\r\n",
                {{1, {"id", "note"}}, {2, {"a", "two\r\nlines"}}, {4, {"b", "x"}}},
                {}},
        CsvCase{"utf8_names",
                "\xE5\xBC\xA0\xE4\xB8\x89,Zo\xC3\xAB\n",
                {{1, {QStringLiteral(u"\u5F20\u4E09"), QStringLiteral(u"Zo\u00EB")}}},
                {}},
        CsvCase{"lone_carriage_return_inside_a_field_stays_in_it", "a\rb,c\n", {{1, {"a\rb", "c"}}}, {}},
        CsvCase{"quote_inside_a_plain_field", "a,b\nc,d\"e\nf,g\n", {{1, {"a", "b"}}, {3, {"f", "g"}}}, {2}},
        CsvCase{"text_after_the_closing_quote", "\"a\"b,c\nd\n", {{2, {"d"}}}, {1}},
        CsvCase{"quote_never_closed_swallows_the_rest", "a\n\"b,c\nd\ne\n", {{1, {"a"}}}, {2}},
        CsvCase{"not_utf8", "a\nj\xF6rg,x\nb\n", {{1, {"a"}}, {3, {"b"}}}, {2}},
        CsvCase{"utf8_cut_off_at_the_end_of_a_field", "ab\xC3,x\n", {}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReaderProblem, SaysWhichFieldAndWhy) {
    const CsvTable table = CsvReader::read("a,\"b\nc\n");
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].reason, "the quote that opens field 2 (line 1) is never closed");
}

}  // namespace
}  // namespace kro::test
