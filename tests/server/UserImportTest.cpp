/*
 * Tests how UserImport plans a user import from CSV text read by CsvReader, against a fixed
 * directory that holds the user alice and the department Sales. plan returns problems, each with a
 * file line and a reason, the users to create with the line each came from, and the departments to
 * create when asked to. The refusal cases check that every bad line is named in file order and
 * left out of the users. The other tests check accepted files, department creation, length limits,
 * and that what exportUsers writes reads back unchanged.
 */
#include "server/core/UserImport.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "server/core/UserExport.h"

namespace kro::test {

using namespace kro::server;
namespace {

// Looks the wire code page up by name and records a failure as a test failure naming the page.
WireCodec codecFor(const char* codePage) {
    auto codec = WireCodec::forName(QString::fromLatin1(codePage));
    EXPECT_TRUE(codec) << codePage;
    return *codec;
}

// The directory before every import of these tests: alice in Sales.
const UserImport::Directory kExisting{{"alice"}, {"Sales"}};

// Runs a whole file through CsvReader and a planner with the given code page, refusing unknown
// departments unless createDepartments is set.
ImportPlan planOf(const QByteArray& file, bool createDepartments = false, const char* codePage = "UTF-8") {
    const WireCodec codec = codecFor(codePage);
    return UserImport(codec, kExisting, createDepartments).plan(CsvReader::read(file));
}

struct Refused {
    int line;
    const char* reason;  // a part of it
};

struct BadFileCase {
    const char* name;
    QByteArray file;
    std::vector<Refused> refused;
    bool createDepartments = false;
    const char* codePage = "UTF-8";
    friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class UserImportRefusalTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(UserImportRefusalTest, NamesEveryBadLineAndPlansNothingForIt) {
    const ImportPlan plan = planOf(GetParam().file, GetParam().createDepartments, GetParam().codePage);
    // The counts must match before the loop, so it can compare problems and expectations pairwise
    // in order.
    ASSERT_EQ(plan.problems.size(), GetParam().refused.size()) << ::testing::PrintToString(plan.problems);
    for (std::size_t i = 0; i < plan.problems.size(); ++i) {
        EXPECT_EQ(plan.problems[i].line, GetParam().refused[i].line) << plan.problems[i].reason.toStdString();
        EXPECT_TRUE(plan.problems[i].reason.contains(QString::fromUtf8(GetParam().refused[i].reason)))
            << plan.problems[i].reason.toStdString();
    }
    // A user planned from a line that has a problem would mean a bad row gets imported.
    for (const auto& user : plan.users) {
        for (const auto& problem : plan.problems)
            EXPECT_NE(user.line, problem.line) << "a bad row was planned";
    }
}

// Lists all nine columns, so single rows can set one field and leave the others empty.
const QByteArray kHeader = "userid,password,department,firstname,lastname,email,phone,rights,disabled\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, UserImportRefusalTest,
    ::testing::Values(
        BadFileCase{"empty_file", "", {{1, "the file is empty"}}},
        BadFileCase{"no_userid_column", "department,password\nSales,pw\n", {{1, "no 'userid' column"}}},
        BadFileCase{"no_department_column", "userid,password\nbob,pw\n", {{1, "no 'department' column"}}},
        BadFileCase{"unknown_column", "userid,department,e-mail\nbob,,x\n", {{1, "unknown column 'e-mail'"}}},
        BadFileCase{"column_twice", "userid,department,UserID\nbob,,b\n", {{1, "'UserID' appears twice"}}},
        BadFileCase{"header_unreadable", "userid,\"department\n", {{1, "never closed"}}},
        BadFileCase{"too_few_fields",
                    "userid,department\nbob\ncarol,Sales\n",
                    {{2, "1 fields where the header has 2"}}},
        BadFileCase{"duplicate_in_other_case",
                    "userid,department\nbob,\ncarol,\nBOB,\n",
                    {{4, "'BOB' appears already on line 2"}}},
        BadFileCase{"duplicate_counts_lines_of_quoted_breaks",
                    "userid,department,firstname\nbob,,\"two\nlines\"\nbob,,x\n",
                    {{2, "firstname holds the control character U+000A"}, {4, "appears already on line 2"}}},
        BadFileCase{
            "exists_in_the_directory", "userid,department\nALICE,\n", {{2, "user 'ALICE' exists already"}}},
        BadFileCase{
            "unknown_department", "userid,department\nbob,Nope\n", {{2, "there is no department 'Nope'"}}},
        BadFileCase{
            "department_names_are_exact", "userid,department\nbob,sales\n", {{2, "no department 'sales'"}}},
        BadFileCase{"password_over_seven_bytes", kHeader + "bob,12345678,,,,,,,\n", {{2, "at most 7"}}},
        BadFileCase{"password_counted_in_utf8_bytes",
                    kHeader + "bob,\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86,,,,,,,\n",
                    {{2, "at most 7"}}},
        BadFileCase{"password_the_code_page_cannot_carry",
                    kHeader + "bob,\xC3\xA9t\xC3\xA9,,,,,,,\n",
                    {{2, "the password has characters that the wire code page cannot carry"}},
                    false,
                    "ISO-8859-7"},
        BadFileCase{"rights_not_zero_one", kHeader + "bob,pw,,,,,,12,\n", {{2, "rights '12' must be"}}},
        BadFileCase{"rights_too_long", kHeader + "bob,pw,,,,,,1111111111,\n", {{2, "up to 9 characters"}}},
        BadFileCase{"disabled_not_a_boolean", kHeader + "bob,pw,,,,,,,maybe\n", {{2, "disabled is 'maybe'"}}},
        BadFileCase{"tab_in_user_id", kHeader + "b\tob,pw,,,,,,,\n", {{2, "control character U+0009"}}},
        BadFileCase{"blank_user_id", kHeader + "  ,pw,,,,,,,\n", {{2, "a user needs a user id"}}},
        BadFileCase{"user_id_over_twenty_bytes",
                    kHeader + "\xE5\xBC\xA0\xE5\xBC\xA0\xE5\xBC\xA0\xE5\xBC\xA0\xE5\xBC\xA0\xE5\xBC\xA0\xE5"
                              "\xBC\xA0,pw,,,,,,,\n",
                    {{2, "longer than 20 bytes"}}},
        BadFileCase{"name_over_fifty_characters",
                    kHeader + "bob,pw,," + QByteArray(51, 'x') + ",,,,,\n",
                    {{2, "firstname is longer than 50 characters"}}},
        BadFileCase{"department_over_fifty_characters",
                    kHeader + "bob,pw," + QByteArray(51, 'd') + ",,,,,,\n",
                    {{2, "department is longer than 50 characters"}},
                    true},
        BadFileCase{"control_character_in_phone",
                    kHeader + "bob,pw,,,,,1\x7F"
                              "2,,\n",
                    {{2, "phone holds the control character U+007F"}}},
        BadFileCase{"every_problem_of_a_row",
                    kHeader + "alice,123456789,Nope,,,,,2,x\n",
                    {{2, "exists already"},
                     {2, "no department"},
                     {2, "at most 7"},
                     {2, "rights '2'"},
                     {2, "disabled is 'x'"}}},
        BadFileCase{"problems_in_file_order",
                    "userid,department\nbob,Nope\nj\xF6rg,\ncarol,\nalice,\n",
                    {{2, "no department"}, {3, "not valid UTF-8"}, {5, "exists already"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The leading bytes are a UTF-8 byte order mark and lines end in CRLF; both must be skipped.
// Header names match without regard to case or surrounding spaces, in any order.
TEST(UserImportPlan, ColumnsInAnyOrderAndCaseWithTheDefaultsOfAddUser) {
    const ImportPlan plan = planOf(
        "\xEF\xBB\xBF"
        "Disabled,DEPARTMENT, UserId ,Rights,Password\r\n"
        "yes,Sales,bob,101,pw\r\n"
        "0,,carol,,\r\n");
    ASSERT_TRUE(plan.problems.empty()) << ::testing::PrintToString(plan.problems);
    ASSERT_EQ(plan.users.size(), 2u);
    EXPECT_EQ(plan.users[0].line, 2);
    EXPECT_EQ(plan.users[0].account.userId, "bob");
    EXPECT_EQ(plan.users[0].account.deptName, "Sales");
    EXPECT_EQ(plan.users[0].account.rights, "101");
    // 'yes' and '0' are both read as booleans, giving a disabled and an enabled account.
    EXPECT_TRUE(plan.users[0].account.disabled);
    EXPECT_EQ(plan.users[0].password, QStringLiteral("pw"));
    EXPECT_EQ(plan.users[1].account.deptName, "") << "an empty department is none";
    EXPECT_EQ(plan.users[1].account.rights, "") << "the store gives the department's rights";
    EXPECT_FALSE(plan.users[1].account.disabled);
    // An empty password field yields no password, as against 'pw' for bob.
    EXPECT_EQ(plan.users[1].password, std::nullopt);
    EXPECT_TRUE(plan.newDepartments.empty());
}

TEST(UserImportPlan, HeaderOnlyPlansNothingAndIsFine) {
    const ImportPlan plan = planOf("userid,department\r\n");
    EXPECT_TRUE(plan.problems.empty());
    EXPECT_TRUE(plan.users.empty());
}

TEST(UserImportPlan, CreateDepartmentsPlansEachMissingOneOnceInFileOrder) {
    const ImportPlan plan =
        planOf("userid,department\nbob,Support\ncarol,Sales\ndave,Labs\neve,Support\n", true);
    ASSERT_TRUE(plan.problems.empty()) << ::testing::PrintToString(plan.problems);
    EXPECT_EQ(plan.newDepartments, (std::vector<QString>{"Support", "Labs"}));
    EXPECT_EQ(plan.users.size(), 4u);
}

TEST(UserImportPlan, LimitsCountCharactersAndWireBytesNotUtf16Units) {
    // Each of these emoji is two UTF-16 units, so the first name is 100 units but 50 characters
    // and must pass the 50-character limit.
    const QString fiftyEmoji = QString(QStringLiteral(u"\U0001F600")).repeated(50);
    // The password is three three-byte UTF-8 sequences, nine bytes, which the refusal cases reject
    // under UTF-8; under GBK the same text takes six bytes and passes the 7-byte limit.
    const QByteArray file = "userid,department,firstname,password\n\xE5\xBC\xA0\xE5\xBC\xA0\xE5\xBC\xA0,," +
                            fiftyEmoji.toUtf8() + ",\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\n";
    const ImportPlan gbk = planOf(file, false, "GBK");
    EXPECT_TRUE(gbk.problems.empty()) << "a password of three GBK letters is six bytes on the wire: "
                                      << ::testing::PrintToString(gbk.problems);
    ASSERT_EQ(gbk.users.size(), 1u);
    EXPECT_EQ(gbk.users[0].account.details.firstName, fiftyEmoji);
}

// What export writes, import reads back to the same accounts, whatever the texts hold.
TEST(UserImportPlan, ReadsBackWhatExportWrites) {
    // The texts hold quotes, apostrophes and commas, which a CSV writer and reader must carry
    // through quoting.
    UserAccount quoted{"o'neil", "R&D, \"Labs\"", "10100001", true, {}};
    quoted.details.firstName = QStringLiteral("Se\u00E1n \"the\" one");
    quoted.details.lastName = QStringLiteral("O'Neil, Jr.");
    quoted.details.email = QStringLiteral("sean@example.com");
    quoted.details.phone = QStringLiteral("+353 1 234");
    UserAccount plain{QStringLiteral(u"\u5F20\u4E09"), "", "1", false, {}};
    plain.details.firstName = QStringLiteral(u"\u4E09");
    const std::vector<UserAccount> accounts = {quoted, plain};

    const WireCodec codec = codecFor("UTF-8");
    // The directory holds no users, so neither id clashes, and it holds the quoted department, so
    // that department is not refused as unknown.
    const ImportPlan plan =
        UserImport(codec, {{}, {"R&D, \"Labs\""}}, false).plan(CsvReader::read(exportUsers(accounts)));
    ASSERT_TRUE(plan.problems.empty()) << ::testing::PrintToString(plan.problems);
    ASSERT_EQ(plan.users.size(), accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const UserAccount& read = plan.users[i].account;
        EXPECT_EQ(read.userId, accounts[i].userId);
        EXPECT_EQ(read.deptName, accounts[i].deptName);
        EXPECT_EQ(read.rights, accounts[i].rights);
        EXPECT_EQ(read.disabled, accounts[i].disabled);
        EXPECT_TRUE(read.details == accounts[i].details) << read.details.firstName.toStdString();
        EXPECT_EQ(plan.users[i].password, std::nullopt) << "export writes no password";
    }
}

}  // namespace
}  // namespace kro::test
