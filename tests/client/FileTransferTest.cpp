/*
 * Tests file transfers against a real server process that each case starts for itself: upload,
 * size query, download, resuming into a partial file, failures for cut or refused transfers, a
 * SOCKS5 proxy and cancelling. Desk bundles one client's temporary folder, local store and
 * session, and its signIn() waits until the session also holds FTP access details. Run listens to
 * one FileTransfer's signals and keeps the latest end it heard as text; transfer() builds a Run,
 * starts the work and waits for that end. A FileTransfer is reused for several transfers in a row,
 * each with a new Run.
 */
#include "client/core/FileTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <optional>

#include "ServerProcess.h"
#include "TestFiles.h"
#include "client/core/ClientSession.h"
#include "client/core/LocalStore.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// Generous, because one case downloads 96 MiB.
constexpr int kTransferWaitMs = 20000;

// One signed-in client whose probe of the server was answered, so the file store can be reached.
struct Desk {
    // Members are built in declaration order, so the temporary folder exists before the store
    // opens its database in it, and the session receives an already constructed store.
    Desk(std::uint16_t port, const QString& user) : user(user), port(port) {
        store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr);
        session.start();
        session.bindUdpPort();
    }
    bool signIn() {
        session.signIn(user, "pw", {"127.0.0.1", port});
        // Being signed in is not enough; the case needs the FTP access details as well, within 10
        // seconds.
        return QTest::qWaitFor([this] { return session.signedIn() && session.ftpAccess().has_value(); }, 10000);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QString user;
    std::uint16_t port;
    QTemporaryDir dir;
    LocalStore store;
    ClientSession session{store};
};

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded with the size, so equal sizes give equal bytes and a failing run repeats exactly.
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QString newStoredName() {
    // A new braced, upper-case UUID for every upload, so no two uploads share a stored name on the
    // server.
    return QUuid::createUuid().toString().toUpper();
}

// Runs one transfer to its end: "finished", "failed: ...", "cancelled" or a size. It hears the
// transfer only while it lives.
struct Run {
    // Every connection uses context as its receiver, so destroying the Run disconnects it and a
    // later Run on the same transfer hears only its own transfer.
    explicit Run(FileTransfer& transfer) {
        QObject::connect(&transfer, &FileTransfer::finished, &context, [this] { end = "finished"; });
        QObject::connect(&transfer, &FileTransfer::cancelled, &context, [this] { end = "cancelled"; });
        QObject::connect(&transfer, &FileTransfer::failed, &context,
                         [this](const QString& reason) { end = "failed: " + reason; });
        // A size query ends with the size as text, such as "716813" for the 700 KiB + 13 byte
        // file.
        QObject::connect(&transfer, &FileTransfer::sizeKnown, &context,
                         [this](qint64 bytes) { end = QString::number(bytes); });
        // Progress is not an end; -1 means none was heard.
        QObject::connect(&transfer, &FileTransfer::progressed, &context, [this](qint64 bytes) { lastProgress = bytes; });
    }
    bool wait() {
        // False on timeout, with end still empty.
        return QTest::qWaitFor([this] { return !end.isEmpty(); }, kTransferWaitMs);
    }
    QObject context;
    QString end;
    qint64 lastProgress = -1;
};

// The Run is built before start() so signals sent while starting are heard; "no end" is the
// timeout result, distinct from every real end.
QString transfer(FileTransfer& transfer, const std::function<void()>& start) {
    Run run(transfer);
    start();
    return run.wait() ? run.end : QStringLiteral("no end");
}

}  // namespace

class FileTransferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // dave stays signed out while the notices are sent, so his notice must wait on the server.
    void oneUploadReachesThreeAddresseesIncludingOneWhoSignsInLater() {
        ServerProcess server;
        for (const char* user : {"alice", "bob", "carol", "dave"}) server.addUser(user, "pw");
        QVERIFY(server.start());
        Desk alice(server.port(), "alice"), bob(server.port(), "bob"), carol(server.port(), "carol"),
            dave(server.port(), "dave");
        for (Desk* desk : {&alice, &bob, &carol}) QVERIFY2(desk->signIn(), qPrintable(desk->user));
        QSignalSpy bobOffers(&bob.session, &ClientSession::fileOffered);
        QSignalSpy carolOffers(&carol.session, &ClientSession::fileOffered);
        QSignalSpy daveOffers(&dave.session, &ClientSession::fileOffered);

        // 13 bytes over a whole number of KiB, so the file does not fill its last block.
        const QByteArray content = randomBytes(700 * 1024 + 13);
        const QString storedName = newStoredName();
        FileTransfer upload;
        Run uploaded(upload);
        upload.upload(*alice.session.ftpAccess(), writeFile(alice.path("report.pdf"), content), storedName);
        QVERIFY(uploaded.wait());
        QCOMPARE(uploaded.end, QStringLiteral("finished"));
        // The final progress report equals the whole file size.
        QCOMPARE(uploaded.lastProgress, qint64(content.size()));
        for (const char* to : {"bob", "carol", "dave"}) {
            // One notice per addressee, all naming the same stored file.
            QVERIFY(alice.session.sendFileNotice({to, to, "the figures", "report.pdf", storedName}));
        }

        QVERIFY(dave.signIn());  // the notice waited on the server
        for (QSignalSpy* offers : {&bobOffers, &carolOffers, &daveOffers}) {
            QTRY_COMPARE(offers->size(), 1);
            // The first argument of fileOffered carries the FileOffer inside a QVariant.
            const auto offer = offers->first().first().value<FileOffer>();
            QCOMPARE(offer.senderId, QStringLiteral("alice"));
            QCOMPARE(offer.note, QStringLiteral("the figures"));
            QCOMPARE(offer.fileName, QStringLiteral("report.pdf"));
            QCOMPARE(offer.storedName, storedName);
        }
        for (Desk* desk : {&bob, &carol, &dave}) {
            FileTransfer download;
            // Each addressee first asks for the size, then downloads from offset 0 into a ".im"
            // partial file.
            QCOMPARE(transfer(download, [&] { download.querySize(*desk->session.ftpAccess(), storedName); }),
                     QString::number(content.size()));
            const QString partial = desk->path("report.pdf.im");
            QCOMPARE(transfer(download,
                              [&] {
                                  download.download(*desk->session.ftpAccess(), storedName, partial, 0,
                                                    content.size());
                              }),
                     QStringLiteral("finished"));
            QCOMPARE(readFile(partial), content);
        }
    }

    void aDownloadResumesIntoItsPartialFileAndOnlyTheWholeFileCounts() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Desk alice(server.port(), "alice");
        QVERIFY(alice.signIn());
        const QByteArray content = randomBytes(400 * 1024);
        const QString storedName = newStoredName();
        FileTransfer transfers;
        QCOMPARE(transfer(transfers,
                          [&] {
                              transfers.upload(*alice.session.ftpAccess(),
                                               writeFile(alice.path("photo.jpg"), content), storedName);
                          }),
                 QStringLiteral("finished"));

        // The partial file already holds the first 123457 bytes; the download starts there and
        // must end with all 409600 bytes.
        const qint64 held = 123457;
        const QString partial = writeFile(alice.path("photo.jpg.im"), content.left(held));
        QCOMPARE(transfer(transfers,
                          [&] {
                              transfers.download(*alice.session.ftpAccess(), storedName, partial, held,
                                                 content.size());
                          }),
                 QStringLiteral("finished"));
        QCOMPARE(readFile(partial), content);

        // A stored file shorter than announced is a failure; what came stays for a later try.
        const QString shortPartial = alice.path("short.im");
        // The stored file has 409600 bytes but 409610 are announced, so the transfer ends short.
        const QString end = transfer(transfers, [&] {
            transfers.download(*alice.session.ftpAccess(), storedName, shortPartial, 0, content.size() + 10);
        });
        QVERIFY2(end.startsWith("failed"), qPrintable(end));
        QCOMPARE(readFile(shortPartial), content);
    }

    void aDownloadCutByTheServerResumesAfterItsRestart() {
        // The server's file size limit is set high enough that the 96 MiB upload is accepted.
        ServerProcess server({"LimitFileSize=200"});
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Desk alice(server.port(), "alice");
        QVERIFY(alice.signIn());
        const FtpAccess access = *alice.session.ftpAccess();
        const QByteArray content = randomBytes(96 * 1024 * 1024);
        const QString storedName = newStoredName();
        FileTransfer transfers;
        QCOMPARE(transfer(transfers, [&] { transfers.upload(access, writeFile(alice.path("big.bin"), content), storedName); }),
                 QStringLiteral("finished"));

        const QString partial = alice.path("big.bin.im");
        Run cut(transfers);
        bool stopped = false;
        // Stops the server once, after more than 1 MiB has arrived; exchange keeps later progress
        // reports from stopping it again.
        connect(&transfers, &FileTransfer::progressed, &cut.context, [&](qint64 bytes) {
            if (bytes > 1024 * 1024 && !std::exchange(stopped, true)) server.stop();
        });
        transfers.download(access, storedName, partial, 0, content.size());
        QVERIFY(cut.wait());
        QVERIFY2(cut.end.startsWith("failed"), qPrintable(cut.end));
        // Whatever arrived before the cut stays in the partial file and must be neither empty nor
        // complete.
        const qint64 held = QFileInfo(partial).size();
        QVERIFY(held > 0 && held < content.size());

        // The same server restarts, and the download resumes from the bytes already held.
        QVERIFY(server.start());
        QCOMPARE(transfer(transfers, [&] { transfers.download(access, storedName, partial, held, content.size()); }),
                 QStringLiteral("finished"));
        QCOMPARE(readFile(partial), content);
    }

    void refusalsAreFailuresWithTheirReason() {
        ServerProcess server({"LimitFileSize=1"});
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Desk alice(server.port(), "alice");
        QVERIFY(alice.signIn());
        FileTransfer transfers;
        // A stored name nobody uploaded makes the size query fail.
        const QString missing = transfer(transfers, [&] { transfers.querySize(*alice.session.ftpAccess(), newStoredName()); });
        QVERIFY2(missing.startsWith("failed"), qPrintable(missing));

        const QString tooLarge = transfer(transfers, [&] {
            transfers.upload(*alice.session.ftpAccess(),
                             writeFile(alice.path("big.bin"), randomBytes(1024 * 1024 + 1)), newStoredName());
        });
        // A low file size limit makes the server refuse the 1 MiB + 1 byte upload, with FTP reply
        // 552 in the reason.
        QVERIFY2(tooLarge.startsWith("failed") && tooLarge.contains("552"), qPrintable(tooLarge));

        // A copy of the access details with a wrong password is refused.
        FtpAccess wrongPassword = *alice.session.ftpAccess();
        wrongPassword.password = "nope";
        const QString refused = transfer(transfers, [&] {
            transfers.upload(wrongPassword, writeFile(alice.path("small.bin"), randomBytes(10)), newStoredName());
        });
        QVERIFY2(refused.startsWith("failed"), qPrintable(refused));
    }

    void filesGoThroughTheSignInsSocks5ProxyWithItsPassword() {
        // Needs a SOCKS server supplied by the environment; the proxy port used is one above the
        // port the variable names.
        const QByteArray open = qgetenv("KRO_TEST_SOCKS_PORT");
        if (open.isEmpty()) QSKIP("KRO_TEST_SOCKS_PORT names no SOCKS server");
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Desk alice(server.port(), "alice");
        ConnectionSettings proxied{"127.0.0.1", server.port(), true, SocksVersion::Socks5, "127.0.0.1",
                                   static_cast<quint16>(open.toInt() + 1), "krosocks", "sockspw"};
        alice.session.signIn("alice", "pw", proxied);
        QVERIFY(QTest::qWaitFor([&] { return alice.session.signedIn() && alice.session.ftpAccess(); }, 10000));
        const FtpAccess access = *alice.session.ftpAccess();
        // Signing in through the proxy must hand FTP a proxy setting and passive mode.
        QVERIFY(access.proxy.useProxy && access.passive);

        const QByteArray content = randomBytes(200 * 1024);
        const QString storedName = newStoredName();
        FileTransfer transfers;
        QCOMPARE(transfer(transfers, [&] { transfers.upload(access, writeFile(alice.path("p.bin"), content), storedName); }),
                 QStringLiteral("finished"));
        QCOMPARE(transfer(transfers,
                          [&] { transfers.download(access, storedName, alice.path("p.bin.im"), 0, content.size()); }),
                 QStringLiteral("finished"));
        QCOMPARE(readFile(alice.path("p.bin.im")), content);

        FtpAccess wrongProxyPassword = access;
        // A wrong proxy password makes even a size query fail.
        wrongProxyPassword.proxy.proxyPassword = "wrong";
        const QString refused = transfer(transfers, [&] { transfers.querySize(wrongProxyPassword, storedName); });
        QVERIFY2(refused.startsWith("failed"), qPrintable(refused));
    }

    void aCancelledUploadEndsAsCancelled() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Desk alice(server.port(), "alice");
        QVERIFY(alice.signIn());
        FileTransfer transfers;
        Run run(transfers);
        // A 64 MiB upload is cancelled right after it starts; it must end as cancelled, not
        // failed, and no longer be running.
        transfers.upload(*alice.session.ftpAccess(), writeFile(alice.path("large.bin"), randomBytes(64 * 1024 * 1024)),
                         newStoredName());
        transfers.cancel();
        QVERIFY(run.wait());
        QCOMPARE(run.end, QStringLiteral("cancelled"));
        QVERIFY(!transfers.running());
    }
};

// No widgets are needed, so the test runs without a GUI.
QTEST_GUILESS_MAIN(FileTransferTest)
#include "FileTransferTest.moc"
