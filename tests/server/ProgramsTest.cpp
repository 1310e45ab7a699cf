// kroserverd and kroadmin as a shell runs them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QtPrinters.h"
#include "TestClient.h"
#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"
#include "server/core/ServerConfig.h"

namespace kro::test {

using namespace kro::server;
namespace {

// Stays at -1 with empty texts when the program could not be run or did not exit normally, so an
// exit-code check then fails.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// A failed open is non-fatal and gives an empty string.
QString readText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Arguments go to kroadmin byte for byte: QProcess would pass them as text, which cannot hold
// bytes that are not UTF-8.
ProgramRun runAdmin(const QString& dataDir, const QByteArrayList& args) {
    // Each char* points into a QByteArray held by words, so words must stay unchanged until
    // posix_spawn has copied the arguments.
    QByteArrayList words = QByteArrayList{KROADMIN_PATH, "--data-dir", QFile::encodeName(dataDir)} + args;
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while this
    // process waits. The folder is removed on return, after both files are read.
    const QTemporaryDir outputs;
    const QByteArray outPath = QFile::encodeName(outputs.filePath("out"));
    const QByteArray errPath = QFile::encodeName(outputs.filePath("err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened as the child's stdout and stderr before it runs, with mode 0600. stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    // environ passes this process's environment unchanged. posix_spawn returns an error number
    // rather than setting errno, which is why strerror is given spawned.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    int status = 0;
    // A failed spawn, a failed wait or a death by signal all return the default ProgramRun.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {};
    return {WEXITSTATUS(status), readText(QFile::decodeName(outPath)), readText(QFile::decodeName(errPath))};
}

// Binds an ephemeral loopback port and releases it when probe is destroyed on return. The port is
// therefore only likely to be free, and another process can take it first; startServing retries
// when that happens.
std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// tcpServer is the port that clients and the test connect to.
void writeConfig(const QString& dataDir, std::uint16_t port) {
    QFile file(QDir(dataDir).filePath("config.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Free ports for the file relay and the UDP service too, so servers of tests running side by
    // side never meet.
    file.write(QStringLiteral("[Server Info]\ntcpServer=%1\nftpServer=%2\nudpServer=%3\n")
                   .arg(port)
                   .arg(freePort())
                   .arg(freePort())
                   .toUtf8());
}

class KroAdminTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
};

// Every command is a separate run on the same folder. Listing rows are id, first name, last name,
// department, rights and disabled, so bob, with no names or department, shows four tabs before
// rights 1.
TEST_F(KroAdminTest, BuildsADirectoryAndListsIt) {
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-dept", "Sales", "--rights", "11110000"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-dept", "Support"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-user", "alice", "--password", "pw", "--dept", "Sales",
                                      "--first-name", "Alice", "--last-name", "Smith"})
                  .exitCode,
              0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-user", "bob", "--password", "pw", "--rights", "1", "--disabled"})
                  .exitCode,
              0);
    const ProgramRun users = runAdmin(m_dir.path(), {"list-users"});
    EXPECT_EQ(users.exitCode, 0);
    EXPECT_TRUE(users.out.contains("alice\tAlice\tSmith\tSales\t11110000\tno")) << users.out.toStdString();
    EXPECT_TRUE(users.out.contains("bob\t\t\t\t1\tyes")) << users.out.toStdString();
    EXPECT_EQ(runAdmin(m_dir.path(), {"enable", "bob"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"set-password", "bob", "new"}).exitCode, 0);
    // Moves alice from Sales into Support. Sales then leaves the department list, and Support
    // keeps the rights it got by default, 11111111.
    EXPECT_EQ(runAdmin(m_dir.path(), {"delete-dept", "Sales", "--move-to", "Support"}).exitCode, 0);
    EXPECT_TRUE(runAdmin(m_dir.path(), {"list-users"}).out.contains("alice\tAlice\tSmith\tSupport"));
    EXPECT_EQ(runAdmin(m_dir.path(), {"delete-user", "bob"}).exitCode, 0);
    const ProgramRun depts = runAdmin(m_dir.path(), {"list-depts"});
    EXPECT_TRUE(depts.out.contains("\tSupport\t11111111")) << depts.out.toStdString();
    EXPECT_FALSE(depts.out.contains("Sales"));
}

// In the cases, exitCode is 1 for a command that is understood but refused, and 64 for a usage
// error such as a missing --password or an unknown command.
struct BadCommand {
    const char* name;
    QByteArrayList args;
    int exitCode;
    const char* message;
    friend void PrintTo(const BadCommand& c, std::ostream* os) { *os << c.name; }
};

class KroAdminRefusalTest : public KroAdminTest, public ::testing::WithParamInterface<BadCommand> {
protected:
    QString listing() {
        return runAdmin(m_dir.path(), {"list-users"}).out + runAdmin(m_dir.path(), {"list-depts"}).out;
    }

    // A password is not listed: the database itself shows whether one was written.
    QByteArray databaseBytes() {
        // A ServerConfig with only dataDir set gives the database path that kroadmin's defaults
        // use. Comparing bytes catches writes that no listing shows.
        QFile database(ServerConfig{.dataDir = m_dir.path()}.databaseFilePath());
        EXPECT_TRUE(database.open(QIODevice::ReadOnly));
        return database.readAll();
    }
};

TEST_P(KroAdminRefusalTest, FailsWithAMessageAndChangesNothing) {
    // Sales and alice exist so cases can name them: ALICE as a duplicate, delete-dept Sales,
    // set-password alice.
    ASSERT_EQ(runAdmin(m_dir.path(), {"add-dept", "Sales"}).exitCode, 0);
    ASSERT_EQ(runAdmin(m_dir.path(), {"add-user", "alice", "--password", "pw"}).exitCode, 0);
    const QString listedBefore = listing();
    const QByteArray storedBefore = databaseBytes();
    const ProgramRun run = runAdmin(m_dir.path(), GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_TRUE(run.err.contains(GetParam().message)) << run.err.toStdString();
    EXPECT_EQ(listing(), listedBefore);
    EXPECT_TRUE(databaseBytes() == storedBefore) << "the database was written";
}

// Control characters must be named by code point as U+XXXX. The byte strings that are not UTF-8,
// including a sequence cut off at the end and an overlong one, reach kroadmin only because
// runAdmin passes raw bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, KroAdminRefusalTest,
    ::testing::Values(
        BadCommand{"unknown_department",
                   {"add-user", "bob", "--password", "pw", "--dept", "Nope"},
                   1,
                   "no department 'Nope'"},
        BadCommand{
            "duplicate_user_in_other_case", {"add-user", "ALICE", "--password", "pw"}, 1, "exists already"},
        BadCommand{
            "password_over_seven_bytes", {"add-user", "bob", "--password", "12345678"}, 1, "at most 7"},
        BadCommand{"rights_not_zero_one",
                   {"add-dept", "X", "--rights", "12"},
                   1,
                   "must be up to 9 characters of 0 and 1"},
        BadCommand{
            "move_to_unknown", {"delete-dept", "Sales", "--move-to", "Nope"}, 1, "is not a valid department"},
        BadCommand{"unknown_user", {"disable", "nobody"}, 1, "there is no user 'nobody'"},
        BadCommand{"empty_id", {"add-user", "", "--password", "pw"}, 1, "a user needs a user id"},
        BadCommand{"tab_in_id", {"add-user", "al\tice", "--password", "pw"}, 1, "control character U+0009"},
        BadCommand{"cr_in_id", {"add-user", "alice\r", "--password", "pw"}, 1, "control character U+000D"},
        BadCommand{"lf_in_id", {"add-user", "\nalice", "--password", "pw"}, 1, "control character U+000A"},
        BadCommand{
            "escape_in_id", {"add-user", "al\x1Bice", "--password", "pw"}, 1, "control character U+001B"},
        BadCommand{
            "delete_in_id", {"add-user", "al\x7Fice", "--password", "pw"}, 1, "control character U+007F"},
        BadCommand{"id_not_utf8", {"add-user", "j\xF6rg", "--password", "pw"}, 1, "is not valid UTF-8"},
        BadCommand{"name_cut_off_utf8",
                   {"add-user", "bob", "--password", "pw", "--first-name", "Bo\xC3"},
                   1,
                   "is not valid UTF-8"},
        BadCommand{"department_overlong_utf8", {"add-dept", "S\xC0\xAFles"}, 1, "is not valid UTF-8"},
        BadCommand{"password_not_utf8", {"set-password", "alice", "p\xFF"}, 1, "is not valid UTF-8"},
        BadCommand{"empty_password_new_user", {"add-user", "bob", "--password", ""}, 1, "must not be empty"},
        BadCommand{"empty_password_set", {"set-password", "alice", ""}, 1, "must not be empty"},
        BadCommand{"missing_password", {"add-user", "bob"}, 64, "usage:"},
        BadCommand{"unknown_command", {"launch"}, 64, "usage:"}),
    [](const auto& info) { return std::string(info.param.name); });

class KroServerdTest : public ::testing::Test {
protected:
    // Kills any server still running and waits for it, so a test that stopped at a failed
    // assertion leaves no process holding the folder or its ports.
    void TearDown() override {
        for (auto* process : {&m_first, &m_second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    QTemporaryDir m_dir;
    QProcess m_first;
    QProcess m_second;
};

// What the server printed up to its "serving" line lands in output.
bool waitUntilServing(QProcess& server, QByteArray* output = nullptr) {
    // Accumulates standard output across reads, since "serving" may be split between them. It
    // gives up after 20 s without new output, which also covers a server that has exited.
    QByteArray printed;
    while (!printed.contains("serving")) {
        if (!server.waitForReadyRead(20000)) return false;
        printed += server.readAllStandardOutput();
    }
    if (output) *output = printed;
    return true;
}

// Starts the server on free ports; a port that another test took meanwhile means new ports and
// another try. The port it serves on, or 0.
std::uint16_t startServing(QProcess& server, const QString& dataDir, QByteArray* output = nullptr) {
    // Each try writes a config with new ports before starting. A failed try is killed and waited
    // for so the same QProcess can be started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint16_t port = freePort();
        writeConfig(dataDir, port);
        server.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", dataDir});
        if (waitUntilServing(server, output)) return port;
        server.kill();
        server.waitForFinished(20000);
    }
    return 0;
}

TEST_F(KroServerdTest, ServesSignInsAndStopsCleanlyOnSigterm) {
    ASSERT_EQ(runAdmin(m_dir.path(), {"add-user", "alice", "--password", "pw"}).exitCode, 0);
    const std::uint16_t port = startServing(m_first, m_dir.path());
    ASSERT_NE(port, 0);
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    // The password is encrypted with TextCipher under the default pass phrase before it goes into
    // the login record.
    client.send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
    const auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->command, Command::SucLog);

    // On Unix terminate sends SIGTERM. The server must then exit normally with code 0 and close
    // the client's connection.
    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(20000));
    EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_first.exitCode(), 0);
    EXPECT_TRUE(client.closedByServer()) << "every connection is ended";
}

TEST_F(KroServerdTest, StoredMessagesSurviveAKillOfTheServer) {
    for (const char* user : {"alice", "bob"}) {
        ASSERT_EQ(runAdmin(m_dir.path(), {"add-user", user, "--password", "pw"}).exitCode, 0);
    }
    const TextCipher cipher(kDefaultCipherPassPhrase);
    const std::uint16_t port = startServing(m_first, m_dir.path());
    ASSERT_NE(port, 0);
    // Captures port by reference. The restarted server below reads the same config.ini, so it
    // listens on the same port.
    const auto signIn = [&](const std::string& user) {
        auto client = std::make_unique<TestClient>(port);
        client->send(buildLogin({user, cipher.EncryptText("pw"), 1}));
        EXPECT_TRUE(client->receiveCommand(Command::SucLog));
        return client;
    };
    auto alice = signIn("alice");
    alice->send(
        buildChat({"alice", "Alice", "bob", "Bob", {}, "2026-12-13 10:00:00"}, "kept through a crash"));
    alice->send(buildStatus({"alice", "Online"}));
    ASSERT_TRUE(alice->receiveCommand(Command::Status)) << "the chat before it has been handled";
    // kill sends SIGKILL, so no shutdown code runs and the chat must already be stored on disk.
    m_first.kill();
    ASSERT_TRUE(m_first.waitForFinished(20000));

    m_second.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(waitUntilServing(m_second));
    // bob signs in only after the restart, so the chat can reach him only from storage.
    auto bob = signIn("bob");
    const auto stored = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->payload1, "kept through a crash");
}

TEST_F(KroServerdTest, SecondInstanceOnTheSameDataFolderExitsAtOnce) {
    // No retry here: the first server only needs to have printed something before the second
    // starts on the same folder. The second must exit non-zero and say "already running".
    writeConfig(m_dir.path(), freePort());
    m_first.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(m_first.waitForReadyRead(20000));
    m_second.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(m_second.waitForFinished(20000));
    EXPECT_NE(m_second.exitCode(), 0);
    EXPECT_TRUE(m_second.readAllStandardError().contains("already running"));
}

TEST_F(KroServerdTest, PortInUseIsAClearFailure) {
    QTcpServer taken;
    // taken keeps listening until the test ends, so the configured TCP port stays busy. The error
    // must name it as "TCP port N".
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    writeConfig(m_dir.path(), taken.serverPort());
    m_first.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(m_first.waitForFinished(20000));
    EXPECT_NE(m_first.exitCode(), 0);
    const QString error = QString::fromUtf8(m_first.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("TCP port %1").arg(taken.serverPort()))) << error.toStdString();
}

TEST_F(KroServerdTest, BadSettingIsRefusedWithItsName) {
    QFile file(QDir(m_dir.path()).filePath("config.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The refusal must quote the setting as written, name and value.
    file.write("[Server Info]\nftpServer=abc\n");
    file.close();
    m_first.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(m_first.waitForFinished(20000));
    EXPECT_NE(m_first.exitCode(), 0);
    EXPECT_TRUE(m_first.readAllStandardError().contains("ftpServer=abc is not a port number"));
}

// adminCommands run in order before the server starts. The two flags say which hint lines its
// first start must print.
struct DirectoryCase {
    const char* name;
    QList<QByteArrayList> adminCommands;
    bool hintsAddDept;
    bool hintsAddUser;
    friend void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }
};

class FirstStartHintTest : public KroServerdTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(FirstStartHintTest, NamesTheCommandsThatAreStillNeeded) {
    for (const QByteArrayList& command : GetParam().adminCommands) {
        ASSERT_EQ(runAdmin(m_dir.path(), command).exitCode, 0);
    }
    QByteArray output;
    ASSERT_NE(startServing(m_first, m_dir.path(), &output), 0);
    // Expects the folder exactly as encoded by QFile::encodeName. A folder name that needs quoting
    // is covered by the test below.
    const QByteArray admin = "kroadmin --data-dir " + QFile::encodeName(m_dir.path());
    EXPECT_EQ(output.contains(admin + " add-dept NAME\n"), GetParam().hintsAddDept) << output.toStdString();
    EXPECT_EQ(output.contains(admin + " add-user USERID --password PASSWORD --dept NAME\n"),
              GetParam().hintsAddUser)
        << output.toStdString();
}

// Only the empty folder gets both hints. A department alone leaves the add-user hint, and a user,
// even one without a department, removes both.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstStartHintTest,
    ::testing::Values(
        DirectoryCase{"empty", {}, true, true},
        DirectoryCase{"department_only", {{"add-dept", "Sales"}}, false, true},
        DirectoryCase{"user_without_department", {{"add-user", "alice", "--password", "pw"}}, false, false},
        DirectoryCase{"department_and_user",
                      {{"add-dept", "Sales"}, {"add-user", "alice", "--password", "pw", "--dept", "Sales"}},
                      false,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// The hint is pasted into a shell as it stands, also for a folder whose name needs quoting.
TEST_F(KroServerdTest, FirstStartHintWorksWhenPastedIntoAShell) {
    // The apostrophe and space in the folder name make the hint quote the folder.
    const QString dataDir = QDir(m_dir.path()).filePath("it's KRO");
    ASSERT_TRUE(QDir().mkpath(dataDir));
    QByteArray output;
    ASSERT_NE(startServing(m_first, dataDir, &output), 0);
    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(20000));

    // set -e stops the script at the first failing command. The shell function makes "kroadmin" in
    // the pasted lines run the built binary with the same arguments.
    QByteArray script = "set -e\nkroadmin() { '" KROADMIN_PATH "' \"$@\"; }\n";
    for (const QByteArray& line : output.split('\n')) {
        // Keeps only the hint lines. The placeholders are then filled in, so the script adds
        // department Sales and user alice with password pw in it.
        if (line.trimmed().startsWith("kroadmin ")) script += line + '\n';
    }
    script.replace("NAME", "Sales").replace("USERID", "alice").replace("PASSWORD", "pw");
    QProcess shell;
    shell.start("/bin/sh", {"-c", QString::fromUtf8(script)});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_EQ(shell.exitCode(), 0) << script.toStdString() << shell.readAllStandardError().toStdString();
    const QString users = runAdmin(dataDir, {"list-users"}).out;
    // The line starting with alice must have Sales in the department column.
    EXPECT_TRUE(
        users.contains(QRegularExpression("^alice\t.*\tSales\t", QRegularExpression::MultilineOption)))
        << users.toStdString();

    // After the pasted commands the folder has a department and a user, so the restart prints no
    // kroadmin hint.
    ASSERT_NE(startServing(m_second, dataDir, &output), 0);
    EXPECT_FALSE(output.contains("kroadmin")) << output.toStdString();
}

struct ProgramCase {
    const char* name;
    const char* path;
    bool hasDataDir;
    friend void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }
};

// --help and --version without a display: the windowed programs answer before they need one.
class ProgramOptionsTest : public ::testing::TestWithParam<ProgramCase> {
protected:
    // Removes the display variables so no display is reachable, and sets QT_QPA_PLATFORM only when
    // a platform is given. A timeout or crash yields the default ProgramRun, exit code -1.
    ProgramRun run(const QStringList& args, const QString& platform = {}) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        if (!platform.isEmpty()) environment.insert("QT_QPA_PLATFORM", platform);
        program.setProcessEnvironment(environment);
        program.start(QString::fromUtf8(GetParam().path), args);
        if (!program.waitForFinished(20000) || program.exitStatus() != QProcess::NormalExit) return {};
        return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
                QString::fromUtf8(program.readAllStandardError())};
    }
};

TEST_P(ProgramOptionsTest, VersionIsTheProjectVersion) {
    // Both spellings must print the case's name, one space, KRO_VERSION and a newline.
    for (const char* option : {"--version", "-v"}) {
        const ProgramRun version = run({option});
        EXPECT_EQ(version.exitCode, 0) << option;
        EXPECT_EQ(version.out, QStringLiteral("%1 %2\n").arg(GetParam().name, KRO_VERSION)) << option;
    }
}

TEST_P(ProgramOptionsTest, HelpListsTheOptions) {
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: "))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--version")) << help.out.toStdString();
    // hasDataDir decides whether "--data-dir <DIR>" must appear in the help text or must be absent
    // from it.
    EXPECT_EQ(help.out.contains("--data-dir <DIR>"), GetParam().hasDataDir) << help.out.toStdString();
}

TEST_P(ProgramOptionsTest, UnknownOptionIsAUsageError) {
    // This run sets the offscreen platform, unlike the two tests above. An unknown option must end
    // with exit code 64, the code kroadmin uses for usage errors.
    const ProgramRun wrong = run({"--no-such-option"}, "offscreen");
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_TRUE(wrong.err.contains("Unknown option 'no-such-option'")) << wrong.err.toStdString();
}

// Only KROClient is expected to have no --data-dir option.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptionsTest,
                         ::testing::Values(ProgramCase{"kroserverd", KROSERVERD_PATH, true},
                                           ProgramCase{"KROServer", KROSERVER_PATH, true},
                                           ProgramCase{"KROClient", KROCLIENT_PATH, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro::test
