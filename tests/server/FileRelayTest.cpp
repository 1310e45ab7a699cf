/*
 * Runs the server through ServerFixture and exercises its FTP file relay from outside. It drives
 * the relay with curl, a Python client script whose output starts with "OK" or "ERR" and the
 * reply, and raw QTcpSocket sessions. The tests check the files that land in the data folder's
 * Files directory, the reply for each refused request, and the upload and per-address limits. They
 * also check that no hidden ".upload-*" partial file survives a refused or cut-off upload. Some
 * tests stop the server, change config() and start it again.
 */
#include "server/core/FtpService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <random>

#include "ServerFixture.h"
#include "protocol/SessionRecords.h"

namespace kro::test {
namespace {

struct ProcessResult {
    int exitCode = -1;
    QString out;
};

// Waits up to 60 s and merges stdout and stderr into one text, so callers match replies wherever
// the tool printed them.
ProcessResult runProcess(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

QByteArray randomBytes(int size) {
    // Seeding with the size makes the same size give the same bytes on every run.
    std::mt19937 random(static_cast<unsigned>(size));
    QByteArray bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

class FileRelayTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // When the fixture skipped the test there is no server to add users to.
        if (IsSkipped()) return;
        addUser("alice", "pw");
        addUser("bob", "pw");
    }

    QString files() const { return QDir(dataDir()).filePath("Files"); }
    QString local(const QString& name) const { return QDir(m_work.path()).filePath(name); }

    void writeLocal(const QString& name, const QByteArray& bytes) {
        QFile file(local(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing or unreadable file reads as empty, which the refusal tests rely on.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString url(const QString& name) {
        return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(server().ftpPort()).arg(name);
    }
    ProcessResult curl(const QStringList& args) {
        // -sS hides progress but keeps errors, and -g stops curl from treating the braces in GUID
        // names as URL patterns.
        return runProcess("curl", QStringList{"-sS", "-g", "--user", "alice:pw"} + args);
    }
    ProcessResult ftplib(const QStringList& args, const QString& user = "alice",
                         const QString& password = "pw") {
        return runProcess(
            "python3",
            QStringList{FTPCLIENT_PATH, QString::number(server().ftpPort()), user, password} + args);
    }
    QStringList leftovers() const {
        // Partial uploads are hidden files named ".upload-*"; an empty list means none were left.
        return QDir(files()).entryList({".upload-*"}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_work;
};

TEST_F(FileRelayTest, CurlUploadsAndDownloadsWithResumeAndSize) {
    const QByteArray content = randomBytes(300000);
    writeLocal("report.bin", content);
    ASSERT_EQ(curl({"-T", local("report.bin"), url("{6B29FC40-CA47-1067-B31D-00DD010662DA}")}).exitCode, 0);
    EXPECT_EQ(readFile(QDir(files()).filePath("{6B29FC40-CA47-1067-B31D-00DD010662DA}")), content);
    EXPECT_TRUE(leftovers().isEmpty());

    // A HEAD request shows the stored size as Content-Length.
    const ProcessResult head = curl({"-I", url("{6B29FC40-CA47-1067-B31D-00DD010662DA}")});
    EXPECT_TRUE(head.out.contains("Content-Length: 300000")) << head.out.toStdString();

    writeLocal("partial.bin", content.left(100000));
    // With "-C -", curl resumes from the local file's size, here 100000 bytes, and appends the
    // rest.
    ASSERT_EQ(
        curl({"-C", "-", "-o", local("partial.bin"), url("{6B29FC40-CA47-1067-B31D-00DD010662DA}")}).exitCode,
        0);
    EXPECT_EQ(readFile(local("partial.bin")), content) << "the download went on from byte 100000";
}

TEST_F(FileRelayTest, FtplibStoreReplacesAFileAndResumesADownload) {
    writeLocal("one", "first version");
    writeLocal("two", "the second, longer version");
    EXPECT_TRUE(ftplib({"stor", "notes.txt", local("one")}).out.startsWith("OK 226"));
    EXPECT_TRUE(ftplib({"stor", "notes.txt", local("two")}).out.startsWith("OK 226"));
    EXPECT_EQ(readFile(QDir(files()).filePath("notes.txt")), "the second, longer version");
    // "the second, longer version" is 26 bytes, so the second store fully replaced the first.
    EXPECT_EQ(ftplib({"size", "notes.txt"}).out.trimmed(), "OK 26");
    // Offset 12 skips "the second, ", leaving "longer version".
    EXPECT_TRUE(ftplib({"retr", "notes.txt", local("tail"), "12"}).out.startsWith("OK 226"));
    EXPECT_EQ(readFile(local("tail")), "longer version");
}

struct Refusal {
    const char* name;
    QStringList args;
    QString user;
    QString password;
    // The expected start of the script's output, status word and reply code.
    const char* reply;
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
};

class FileRelayRefusalTest : public FileRelayTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FileRelayRefusalTest, IsAnsweredWithItsReply) {
    // The Files folder is created first, so every case runs with it present.
    QDir().mkpath(files());
    const auto result = ftplib(GetParam().args, GetParam().user, GetParam().password);
    EXPECT_TRUE(result.out.startsWith(GetParam().reply)) << result.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileRelayRefusalTest,
    ::testing::Values(Refusal{"parent_folder", {"cmd", "RETR ../config.ini"}, "alice", "pw", "ERR 553"},
                      Refusal{"absolute_name", {"cmd", "RETR /etc/passwd"}, "alice", "pw", "ERR 553"},
                      Refusal{"backslash_parent", {"cmd", "SIZE ..\\config.ini"}, "alice", "pw", "ERR 553"},
                      Refusal{"drive_letter", {"cmd", "SIZE C:boot.ini"}, "alice", "pw", "ERR 553"},
                      Refusal{"store_outside", {"cmd", "STOR ../evil"}, "alice", "pw", "ERR 553"},
                      Refusal{"size_of_missing_file", {"size", "nothing-here"}, "alice", "pw", "ERR 550"},
                      Refusal{"wrong_password", {"login"}, "alice", "nope", "ERR 530 Login incorrect."},
                      Refusal{"unknown_user", {"login"}, "nobody", "pw", "ERR 530"},
                      Refusal{"command_before_login", {"anon", "SIZE x"}, "", "", "ERR 530"},
                      Refusal{"unknown_command",
                              {"cmd", "SITE CHMOD 777 x"},
                              "alice",
                              "pw",
                              "ERR 500 Syntax error, command unrecognized."},
                      Refusal{"system_type", {"anon", "SYST"}, "", "", "OK 215 WIN32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileRelayTest, GreetingIsTheServersOwn) {
    EXPECT_TRUE(ftplib({"login"}).out.contains("220 Indy FTP Server ready."))
        << ftplib({"login"}).out.toStdString();
}

TEST_F(FileRelayTest, EncipheredPasswordFormAndDisabledAccountAreRefused) {
    const std::string cipherForm = m_cipher.EncryptText("pw");
    // The enciphered form of the right password is refused, so only the plain password logs in.
    EXPECT_TRUE(ftplib({"login"}, "alice", QString::fromStdString(cipherForm)).out.startsWith("ERR 530"));
    QString error;
    ASSERT_TRUE(store().setDisabled("bob", true, &error));
    EXPECT_TRUE(ftplib({"login"}, "bob", "pw").out.startsWith("ERR 530"));
}

TEST_F(FileRelayTest, UploadOverTheLimitIsRefusedAndLeavesNothing) {
    stopServer();
    // The limit is changed while the server is stopped and applies from the restart.
    config().uploadLimitMb = 1;
    startServer();
    // 1.5 MiB exceeds the 1 MB limit, so the store ends in 552, and neither the target nor a
    // partial file remains.
    writeLocal("big", randomBytes(1536 * 1024));
    const auto result = ftplib({"stor", "big.bin", local("big")});
    EXPECT_TRUE(result.out.startsWith("ERR 552")) << result.out.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(files()).filePath("big.bin")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(FileRelayTest, LinkOutOfTheFolderIsNotFollowed) {
    QDir().mkpath(files());
    // A link inside Files pointing at config.ini must not be served, and nothing reaches the local
    // copy.
    ASSERT_TRUE(QFile::link(QDir(dataDir()).filePath("config.ini"), QDir(files()).filePath("escape")));
    EXPECT_TRUE(ftplib({"retr", "escape", local("stolen")}).out.startsWith("ERR 550"));
    EXPECT_TRUE(readFile(local("stolen")).isEmpty());
}

TEST_F(FileRelayTest, InterruptedUploadLeavesNothingBehind) {
    QTcpSocket control;
    control.connectToHost("127.0.0.1", server().ftpPort());
    ASSERT_TRUE(control.waitForConnected(5000));
    const auto command = [&control](const QByteArray& line) {
        control.write(line + "\r\n");
        control.waitForBytesWritten(2000);
        QByteArray reply;
        while (!reply.endsWith("\r\n") && control.waitForReadyRead(5000)) reply += control.readAll();
        return reply;
    };
    // The greeting must be consumed first so the next read returns the USER reply.
    ASSERT_TRUE(control.waitForReadyRead(5000));
    control.readAll();
    command("USER alice");
    ASSERT_TRUE(command("PASS pw").startsWith("230"));
    const QByteArray pasv = command("EPSV");
    // The EPSV reply carries the port between "|||" and the next '|', so "(|||50123|)" gives
    // 50123.
    const int port = pasv.mid(pasv.indexOf("|||") + 3).split('|').first().toInt();
    QTcpSocket data;
    data.connectToHost("127.0.0.1", static_cast<quint16>(port));
    ASSERT_TRUE(data.waitForConnected(5000));
    ASSERT_TRUE(command("STOR cut.bin").startsWith("150"));
    data.write(randomBytes(100000));
    data.waitForBytesWritten(2000);
    // Aborting both sockets mid-transfer cuts the upload without a proper end.
    data.abort();
    control.abort();
    // Cleanup may lag the abort, so this waits up to 100 × 20 ms = 2 s for the partial file to go.
    for (int i = 0; i < 100 && !leftovers().isEmpty(); ++i) QThread::msleep(20);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(files()).filePath("cut.bin")));
}

TEST_F(FileRelayTest, ConnectionsBeyondTheLimitFromOneAddressAreRefused) {
    stopServer();
    config().ftpMaxPerAddress = 2;
    startServer();
    QTcpSocket first, second, third;
    // Each socket waits for its greeting before the next connects, so the third is surely beyond
    // the limit of 2.
    for (auto* socket : {&first, &second, &third}) {
        socket->connectToHost("127.0.0.1", server().ftpPort());
        ASSERT_TRUE(socket->waitForConnected(5000));
        ASSERT_TRUE(socket->waitForReadyRead(5000));
    }
    EXPECT_TRUE(first.readAll().startsWith("220"));
    EXPECT_TRUE(third.readAll().startsWith("421 Too many connections from your address (at most 2)."));
}

TEST_F(FileRelayTest, SignInAnswerAnnouncesTheLimitOnlyWhenItIsOn) {
    Received answer;
    signIn("alice", "pw", &answer).reset();
    // With the default config the answer announces a 3 MB limit and the FTP port.
    EXPECT_EQ(recordOf<SucLogRec>(answer).maxFileSizeMb, 3);
    EXPECT_EQ(recordOf<SucLogRec>(answer).ftpPort, server().ftpPort());
    stopServer();
    config().limitUploads = false;
    config().uploadLimitMb = 50;
    startServer();
    signIn("alice", "pw", &answer).reset();
    // With limitUploads off, 0 is announced even though uploadLimitMb is 50.
    EXPECT_EQ(recordOf<SucLogRec>(answer).maxFileSizeMb, 0);
}

}  // namespace
}  // namespace kro::test
