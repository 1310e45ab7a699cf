// kroadmin's commands for many users at once, as a shell runs them: import-users, export-users,
// and the help that lists them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AdminProgram.h"
#include "QtPrinters.h"

namespace kro::test {
namespace {

// Each test gets two new temporary folders. m_data is the data folder that kroadmin works on.
// m_files holds the CSV files the tests write and the exports they read, so these never sit inside
// the data folder.
class KroAdminBulkTest : public ::testing::Test {
protected:
    // Puts --data-dir before the command so each run names its folder. The overload below passes
    // this fixture's folder; tests that compare two directories call this form with a second
    // folder.
    AdminRun admin(const QString& dataDir, const QStringList& args) {
        return runKroAdmin(QStringList{QStringLiteral("--data-dir"), dataDir} + args);
    }
    AdminRun admin(const QStringList& args) { return admin(m_data.path(), args); }

    // Writes the bytes unchanged, so each case sets its own line endings (CRLF or LF) and quoting.
    // A failed open records a non-fatal failure, and the path is still returned for the run that
    // follows.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // A failed open is non-fatal and shows the path. The test goes on with the empty array that
    // readAll gives for an unopened file.
    QByteArray readFile(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // All of a directory that kroadmin shows: the user list followed by the department list. Tests
    // compare this string before and after a run to show that a refused command left both lists as
    // they were.
    QString listing(const QString& dataDir) {
        return admin(dataDir, {"list-users"}).out + admin(dataDir, {"list-depts"}).out;
    }
    QString listing() { return listing(m_data.path()); }

    QTemporaryDir m_data;
    QTemporaryDir m_files;
};

// Runs without --data-dir, since help needs no folder. Each usage string must appear verbatim,
// brackets and argument names included, so a renamed option or argument fails here.
TEST_F(KroAdminBulkTest, HelpListsEveryCommandWithItsArguments) {
    const AdminRun help = runKroAdmin({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    for (const char* usage :
         {"add-dept NAME [--rights RIGHTS]", "set-dept-rights NAME RIGHTS", "add-user USERID --password PW",
          "list-users", "list-depts", "set-password USERID PW", "disable USERID", "enable USERID",
          "delete-user USERID", "delete-dept NAME [--move-to NAME]", "import-users FILE.csv [--create-depts]",
          "export-users [FILE.csv]", "backup FILE", "--data-dir DIR", "--version"}) {
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(usage))) << usage;
    }
}

// Standard output must be exactly the program name, one space, the build's KRO_VERSION and a
// newline.
TEST_F(KroAdminBulkTest, VersionIsTheProjectVersion) {
    const AdminRun version = runKroAdmin({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("kroadmin %1\n").arg(QStringLiteral(KRO_VERSION)));
}

struct ImportCase {
    const char* name;
    QByteArray file;
    QStringList flags;
    std::vector<int> refusedLines;  // empty: the import succeeds
    const char* shown;              // in stderr when refused, in the listing when imported
    // Lets gtest print the case name instead of a byte dump of the struct when a case fails.
    friend void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }
};

class KroAdminImportTest : public KroAdminBulkTest, public ::testing::WithParamInterface<ImportCase> {};

// Collects, in order, N from each stderr line that begins "kroadmin: FILE:N: ". The path is
// escaped because temporary paths may hold regex characters, and MultilineOption makes ^ match at
// every line start. Example: "kroadmin: /t/users.csv:3: x\nkroadmin: /t/users.csv:5: y" gives {3,
// 5}. Lines of any other shape add nothing.
std::vector<int> reportedLines(const QString& err, const QString& file) {
    std::vector<int> lines;
    const QRegularExpression line(
        QStringLiteral("^kroadmin: %1:(\\d+): ").arg(QRegularExpression::escape(file)),
        QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(err); match.hasNext();)
        lines.push_back(match.next().captured(1).toInt());
    return lines;
}

// A refused file changes nothing, not even the rows before the first bad one.
TEST_P(KroAdminImportTest, ImportsAllOrReportsEachBadLineAndChangesNothing) {
    // Before each case the directory holds department Sales with rights 11110000 and user alice in
    // it. Cases can then inherit Sales's rights or collide with an existing user.
    ASSERT_EQ(admin({"add-dept", "Sales", "--rights", "11110000"}).exitCode, 0);
    ASSERT_EQ(admin({"add-user", "alice", "--password", "pw", "--dept", "Sales"}).exitCode, 0);
    // Taken after setup and before the import, so a refused file must leave exactly this listing,
    // alice included.
    const QString before = listing();
    const QString file = writeFile(QStringLiteral("users.csv"), GetParam().file);

    // Flags follow the file, e.g. "import-users /tmp/x/users.csv --create-depts".
    const AdminRun run = admin(QStringList{"import-users", file} + GetParam().flags);
    const QString after = listing();
    if (GetParam().refusedLines.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // For a successful import, shown is matched against the tab-separated listing (id, first
        // name, last name, department, rights, disabled). For example, bob inherits 11110000 from
        // Sales and is listed as not disabled.
        EXPECT_TRUE(after.contains(QString::fromUtf8(GetParam().shown))) << after.toStdString();
    } else {
        EXPECT_EQ(run.exitCode, 1);
        // Exact equality means every bad line is reported, in file order, and no good line is.
        // Checking therefore goes on past the first error.
        EXPECT_EQ(reportedLines(run.err, file), GetParam().refusedLines) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().shown))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("nothing imported")) << run.err.toStdString();
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KroAdminImportTest,
    ::testing::Values(
        ImportCase{"rights_from_the_department",
                   "userid,password,department,firstname,lastname\r\nbob,pw,Sales,Bob,\"Smith, Jr.\"\r\n",
                   {},
                   {},
                   "bob\tBob\tSmith, Jr.\tSales\t11110000\tno"},
        ImportCase{"own_rights_and_disabled",
                   "userid,department,rights,disabled\ncarol,,101,yes\n",
                   {},
                   {},
                   "carol\t\t\t\t101\tyes"},
        ImportCase{"unknown_department_created_with_create_depts",
                   "userid,department\ndave,Support\n",
                   {"--create-depts"},
                   {},
                   "\tSupport\t11111111"},
        ImportCase{"unknown_department_without_create_depts",
                   "userid,department\nbob,Sales\ndave,Support\n",
                   {},
                   {3},
                   "no department 'Support'"},
        ImportCase{"duplicate_inside_the_file",
                   "userid,department,firstname\nbob,,\"Bob\"\ncarol,,\"C,\nC\"\nBob,,again\n",
                   {},
                   {3, 5},
                   "'Bob' appears already on line 2"},
        ImportCase{
            "duplicate_of_the_database", "userid,department\nbob,\nAlice,Sales\n", {}, {3}, "exists already"},
        ImportCase{"password_over_the_limit",
                   "userid,password,department\nbob,pw,\ncarol,12345678,\n",
                   {},
                   {3},
                   "at most 7"},
        ImportCase{"bad_rights", "userid,department,rights\nbob,,1x1\n", {}, {2}, "rights '1x1'"},
        ImportCase{"missing_required_column", "userid,password\nbob,pw\n", {}, {1}, "no 'department' column"},
        ImportCase{"several_bad_rows",
                   "userid,department,disabled\nbob,,no\n,Sales,0\ncarol,Nope,1\ndave,,perhaps\n",
                   {},
                   {3, 4, 5},
                   "disabled is 'perhaps'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The path lies in m_files but is never written. The run must fail with exit code 1, as a refused
// file does, and say "cannot read".
TEST_F(KroAdminBulkTest, ImportOfAFileThatCannotBeReadIsAClearFailure) {
    const AdminRun run = admin({"import-users", m_files.filePath("missing.csv")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("cannot read")) << run.err.toStdString();
}

// Everything a directory can hold in these columns comes back from its export.
TEST_F(KroAdminBulkTest, ExportImportsIntoAFreshDataFolderAsTheSameDirectory) {
    // The values need CSV quoting: a department name with a comma, an ampersand and double quotes;
    // a first name with non-ASCII letters and quotes; an apostrophe. They also include a disabled
    // user with one-character rights and a user with rights 0.
    ASSERT_EQ(admin({"add-dept", "Sales", "--rights", "10101010"}).exitCode, 0);
    ASSERT_EQ(admin({"add-dept", "R&D, \"Labs\""}).exitCode, 0);
    ASSERT_EQ(admin({"add-user", "alice", "--password", "pw", "--dept", "Sales", "--first-name",
                     QStringLiteral(u"Al\u00EFce \"Al\", \u5F20"), "--last-name", "O'Neil"})
                  .exitCode,
              0);
    ASSERT_EQ(admin({"add-user", "bob", "--password", "pw", "--rights", "1", "--disabled"}).exitCode, 0);
    ASSERT_EQ(
        admin({"add-user", "carol", "--password", "pw", "--dept", "R&D, \"Labs\"", "--rights", "0"}).exitCode,
        0);
    const QString exportFile = m_files.filePath("users.csv");

    // The same directory is exported to a file and to standard output, and the two must be
    // identical. The file export comes first because a second export to an existing path is
    // refused.
    const AdminRun toFile = admin({"export-users", exportFile});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    const AdminRun toOutput = admin({"export-users"});
    ASSERT_EQ(toOutput.exitCode, 0);
    const QByteArray exported = readFile(exportFile);
    EXPECT_EQ(QString::fromUtf8(exported), toOutput.out);
    // The header line ends in CRLF.
    EXPECT_TRUE(exported.startsWith("userid,department,firstname,lastname,email,phone,rights,disabled\r\n"))
        << "no password column";
    // The group and other read and write bits must all be clear; execute bits are not checked.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFile::permissions(exportFile) & others) << "the export is as private as the database";

    // fresh is a second, empty data folder. --create-depts is needed because it has no departments
    // yet, so both departments come from the file.
    const QTemporaryDir fresh;
    const AdminRun imported = admin(fresh.path(), {"import-users", exportFile, "--create-depts"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Equal listings and equal re-exports show the round trip keeps every exported column. Since
    // the export carries no passwords, all three imported users lack one, and the import's output
    // must say so.
    EXPECT_EQ(admin(fresh.path(), {"list-users"}).out, admin({"list-users"}).out);
    EXPECT_EQ(admin(fresh.path(), {"export-users"}).out, toOutput.out);
    EXPECT_TRUE(imported.out.contains("3 user(s) without a password")) << imported.out.toStdString();
}

// The file already exists with "keep me". The export must exit with 1 and leave those bytes.
TEST_F(KroAdminBulkTest, ExportNeverReplacesAFile) {
    const QString file = writeFile(QStringLiteral("kept.csv"), "keep me");
    const AdminRun run = admin({"export-users", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("exists already")) << run.err.toStdString();
    EXPECT_EQ(readFile(file), "keep me");
}

}  // namespace
}  // namespace kro::test
