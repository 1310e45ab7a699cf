// kroserverd and kroadmin as a shell runs them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "TestClient.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"

namespace kro::test {
namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runAdmin(const QString& dataDir, const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(KROADMIN_PATH), QStringList{"--data-dir", dataDir} + args);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void writeConfig(const QString& dataDir, std::uint16_t port) {
    QFile file(QDir(dataDir).filePath("config.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Server Info]\ntcpServer=%1\n").arg(port).toUtf8());
}

class KroAdminTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
};

TEST_F(KroAdminTest, BuildsADirectoryAndListsIt) {
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-dept", "Sales", "--rights", "11110000"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-dept", "Support"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-user", "alice", "--password", "pw", "--dept", "Sales", "--first-name",
                                      "Alice", "--last-name", "Smith"})
                  .exitCode,
              0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"add-user", "bob", "--password", "pw", "--rights", "1", "--disabled"}).exitCode, 0);
    const ProgramRun users = runAdmin(m_dir.path(), {"list-users"});
    EXPECT_EQ(users.exitCode, 0);
    EXPECT_TRUE(users.out.contains("alice\tAlice\tSmith\tSales\t11110000\tno")) << users.out.toStdString();
    EXPECT_TRUE(users.out.contains("bob\t\t\t\t1\tyes")) << users.out.toStdString();
    EXPECT_EQ(runAdmin(m_dir.path(), {"enable", "bob"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"set-password", "bob", "new"}).exitCode, 0);
    EXPECT_EQ(runAdmin(m_dir.path(), {"delete-dept", "Sales", "--move-to", "Support"}).exitCode, 0);
    EXPECT_TRUE(runAdmin(m_dir.path(), {"list-users"}).out.contains("alice\tAlice\tSmith\tSupport"));
    EXPECT_EQ(runAdmin(m_dir.path(), {"delete-user", "bob"}).exitCode, 0);
    const ProgramRun depts = runAdmin(m_dir.path(), {"list-depts"});
    EXPECT_TRUE(depts.out.contains("\tSupport\t11111111")) << depts.out.toStdString();
    EXPECT_FALSE(depts.out.contains("Sales"));
}

struct BadCommand {
    const char* name;
    QStringList args;
    int exitCode;
    const char* message;
    friend void PrintTo(const BadCommand& c, std::ostream* os) { *os << c.name; }
};

class KroAdminRefusalTest : public KroAdminTest, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(KroAdminRefusalTest, FailsWithAMessageAndChangesNothing) {
    ASSERT_EQ(runAdmin(m_dir.path(), {"add-dept", "Sales"}).exitCode, 0);
    ASSERT_EQ(runAdmin(m_dir.path(), {"add-user", "alice", "--password", "pw"}).exitCode, 0);
    const QString before = runAdmin(m_dir.path(), {"list-users"}).out + runAdmin(m_dir.path(), {"list-depts"}).out;
    const ProgramRun run = runAdmin(m_dir.path(), GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_TRUE(run.err.contains(GetParam().message)) << run.err.toStdString();
    const QString after = runAdmin(m_dir.path(), {"list-users"}).out + runAdmin(m_dir.path(), {"list-depts"}).out;
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KroAdminRefusalTest,
    ::testing::Values(
        BadCommand{"unknown_department", {"add-user", "bob", "--password", "pw", "--dept", "Nope"}, 1, "no department 'Nope'"},
        BadCommand{"duplicate_user_in_other_case", {"add-user", "ALICE", "--password", "pw"}, 1, "exists already"},
        BadCommand{"password_over_seven_bytes", {"add-user", "bob", "--password", "12345678"}, 1, "at most 7"},
        BadCommand{"rights_not_zero_one", {"add-dept", "X", "--rights", "12"}, 1, "must be up to 9 characters of 0 and 1"},
        BadCommand{"move_to_unknown", {"delete-dept", "Sales", "--move-to", "Nope"}, 1, "is not a valid department"},
        BadCommand{"unknown_user", {"disable", "nobody"}, 1, "there is no user 'nobody'"},
        BadCommand{"missing_password", {"add-user", "bob"}, 64, "usage:"},
        BadCommand{"unknown_command", {"launch"}, 64, "usage:"}),
    [](const auto& info) { return std::string(info.param.name); });

class KroServerdTest : public ::testing::Test {
protected:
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

TEST_F(KroServerdTest, ServesSignInsAndStopsCleanlyOnSigterm) {
    const std::uint16_t port = freePort();
    writeConfig(m_dir.path(), port);
    ASSERT_EQ(runAdmin(m_dir.path(), {"add-user", "alice", "--password", "pw"}).exitCode, 0);
    m_first.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(m_first.waitForReadyRead(20000));
    while (!m_first.readAllStandardOutput().contains("serving") && m_first.waitForReadyRead(5000)) {
    }
    TestClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
    const auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->command, Command::SucLog);

    m_first.terminate();
    ASSERT_TRUE(m_first.waitForFinished(20000));
    EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_first.exitCode(), 0);
    EXPECT_TRUE(client.closedByServer()) << "every connection is ended";
}

TEST_F(KroServerdTest, SecondInstanceOnTheSameDataFolderExitsAtOnce) {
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
    file.write("[Server Info]\nftpServer=abc\n");
    file.close();
    m_first.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
    ASSERT_TRUE(m_first.waitForFinished(20000));
    EXPECT_NE(m_first.exitCode(), 0);
    EXPECT_TRUE(m_first.readAllStandardError().contains("ftpServer=abc is not a port number"));
}

}  // namespace
}  // namespace kro::test
