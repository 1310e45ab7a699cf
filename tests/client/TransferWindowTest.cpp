/*
 * End-to-end tests of TransferWindow. Each test starts its own server process, signs desktops in
 * and moves files through the server's file store. Desktop wraps one user's fixture and main
 * window, keeps incoming files in its temporary folder, and ready waits for sign-in and file-store
 * access. AliceAndBob sets up the usual pair, with Bob receiving and closing by himself. A partial
 * file is named with .im, and a .im.from file beside it holds the stored name it came from; the
 * tests check when it is resumed.
 */
#include "client/windows/TransferWindow.h"

#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextEdit>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <optional>

#include "ClientFixture.h"
#include "ServerProcess.h"
#include "TestFiles.h"
#include "client/windows/ClientMainWindow.h"
#include "client/windows/ClientResources.h"
#include "client/windows/ScreenCaptureWindow.h"
#include "client/platform/ScreenShotFile.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// A user's desktop signed in at start, with a UDP port for the probes and a folder for files.
struct Desktop {
    // Binds the UDP port and stores the incoming folder and the no-auto-open flag before
    // startedWindow, so they are in place when the window starts.
    Desktop(const ServerProcess& server, const QString& user) {
        f.session.bindUdpPort();
        f.store.setText(Setting::kRevDic, user, QDir(f.dir.path()).filePath("Incoming"));
        f.store.setFlag(Setting::kAutoOpenDic, user, false);
        window = startedWindow(f, server.port(), user);
    }
    // Waits up to 10 s for both sign-in and FTP access.
    bool ready() {
        return QTest::qWaitFor([this] { return f.session.signedIn() && f.session.ftpAccess().has_value(); }, 10000);
    }
    QString incoming(const QString& name) const { return QDir(f.dir.path()).filePath("Incoming/" + name); }
    QString local(const QString& name) const { return QDir(f.dir.path()).filePath(name); }

    Fixture f;
    std::unique_ptr<ClientMainWindow> window;
};

// Alice and Bob signed in on a server of their own; Bob receives files by himself, silently.
struct AliceAndBob {
    // If the server does not start, both desktops stay empty and ready returns false, so the test
    // fails at its QVERIFY.
    AliceAndBob() {
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        if (!server.start()) return;
        alice.emplace(server, "alice");
        bob.emplace(server, "bob");
        // Bob accepts offers without being asked, and his transfer windows close when they finish.
        bob->f.store.setFlag(Setting::kAutoRecFile, "bob", true);
        bob->f.store.setFlag(Setting::kAutoCloseFile, "bob", true);
    }
    // alice is checked first, since both desktops are empty when the server did not start.
    bool ready() { return alice && alice->ready() && bob->ready(); }

    ServerProcess server;
    std::optional<Desktop> alice;
    std::optional<Desktop> bob;
};

// The value depends on position, and the i/251 term shifts it every 251 bytes, so the sequence
// does not simply repeat every 256 bytes.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace

class TransferWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Test mode points QStandardPaths at test locations instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        loadClientResources();
    }

    void aFileSentToTwoArrivesByItselfWhereAutomaticReceivingPutsIt() {
        ServerProcess server;
        for (const char* user : {"alice", "bob", "carol"}) server.addUser(user, "pw");
        QVERIFY(server.start());
        Desktop alice(server, "alice"), bob(server, "bob"), carol(server, "carol");
        bob.f.store.setFlag(Setting::kAutoRecFile, "bob", true);
        bob.f.store.setFlag(Setting::kAutoCloseFile, "bob", true);
        carol.f.store.setFlag(Setting::kAutoRecFile, "carol", true);
        for (Desktop* desk : {&alice, &bob, &carol}) QVERIFY(desk->ready());

        // 300 KB plus 5 bytes, so the size is not a whole number of KB.
        const QByteArray content = patterned(300 * 1024 + 5);
        // One send window offers the same file to two receivers.
        TransferWindow* sending = alice.window->openSendWindow({"bob", "carol"});
        QSignalSpy sent(sending, &TransferWindow::ended);
        sending->fileBox()->setText(writeFile(alice.local("minutes.txt"), content));
        sending->noteBox()->setPlainText("from today");
        sending->okClicked();
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 20000);
        // ended carries success as its first argument.
        QCOMPARE(sent.first().first().toBool(), true);
        QVERIFY(alice.f.prompter.informations.contains("File transfer completed"));

        for (Desktop* desk : {&bob, &carol}) {
            // Each receiver gets the whole content, and neither the partial file nor its .from
            // marker is left behind.
            QTRY_COMPARE_WITH_TIMEOUT(readFile(desk->incoming("minutes.txt")), content, 20000);
            QVERIFY(!QFile::exists(desk->incoming("minutes.txt.im")));
            QVERIFY(!QFile::exists(desk->incoming("minutes.txt.im.from")));
        }
        QVERIFY(!bob.f.prompter.informations.contains("File transfer completed"));  // closes without a word
        // carol does not close by herself, so she is told that the transfer completed.
        QTRY_VERIFY(carol.f.prompter.informations.contains("File transfer completed"));
    }

    // A partial file is continued only when it came from the same stored file.
    void aPartialFileResumesOnlyForItsOwnStoredFile_data() {
        QTest::addColumn<bool>("sameStoredFile");
        QTest::newRow("the same stored file") << true;
        QTest::newRow("another stored file") << false;
    }

    void aPartialFileResumesOnlyForItsOwnStoredFile() {
        QFETCH(bool, sameStoredFile);
        AliceAndBob pair;
        QVERIFY(pair.ready());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;
        const QByteArray content = patterned(256 * 1024);
        // A new upper-case UUID is used as the stored name in every run.
        const QString storedName = QUuid::createUuid().toString().toUpper();
        FileTransfer upload;
        QSignalSpy uploaded(&upload, &FileTransfer::finished);
        // alice uploads straight through FileTransfer, so only bob's side goes through a
        // TransferWindow.
        upload.upload(*alice.f.session.ftpAccess(), writeFile(alice.local("data.bin"), content), storedName);
        QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, 20000);

        // Marker bytes show whether the partial file was continued.
        QDir().mkpath(bob.incoming(QString()));
        const QByteArray held(100000, 'x');
        writeFile(bob.incoming("data.bin.im"), held);
        // The .from marker names either the offered stored file or another one.
        writeFile(bob.incoming("data.bin.im.from"), (sameStoredFile ? storedName : QStringLiteral("{OTHER}")).toUtf8());
        // With automatic receiving on, opening the window starts receiving by itself.
        TransferWindow* receiving = bob.window->openReceiveWindow({"alice", "alice", "", "data.bin", storedName});
        const QString target = receiving->targetBox()->text();
        QCOMPARE(target, bob.incoming(sameStoredFile ? "data.bin" : "data (2).bin"));  // another file's bytes stay
        // A resume keeps the 100000 held bytes and appends content from byte 100000; otherwise the
        // whole content arrives in a new file.
        const QByteArray expected = sameStoredFile ? held + content.mid(held.size()) : content;
        QTRY_COMPARE_WITH_TIMEOUT(readFile(target), expected, 20000);
        QVERIFY(bob.f.prompter.choices.isEmpty());  // receiving by itself asks nothing
    }

    // Two uploads share a local name but have different stored names and contents.
    void twoOffersOfOneNameGoToTwoFiles() {
        AliceAndBob pair;
        QVERIFY(pair.ready());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;
        QStringList storedNames;
        for (const QByteArray& content : {patterned(150000), QByteArray(90000, 'z')}) {
            const QString storedName = QUuid::createUuid().toString().toUpper();
            FileTransfer upload;
            QSignalSpy uploaded(&upload, &FileTransfer::finished);
            upload.upload(*alice.f.session.ftpAccess(), writeFile(alice.local("same.txt"), content), storedName);
            QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, 20000);
            storedNames << storedName;
        }
        // Both offers are opened before either finishes, so they compete for the same target name.
        for (const QString& storedName : storedNames) {
            bob.window->openReceiveWindow({"alice", "alice", "", "same.txt", storedName});
        }
        // The first offer keeps same.txt and the second goes to same (2).txt.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(bob.incoming("same.txt")), patterned(150000), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(bob.incoming("same (2).txt")), QByteArray(90000, 'z'), 20000);
    }

    // Pressing OK with a partial file of the same stored file asks: resume, start afresh, or not now.
    void theUserChoosesWhatBecomesOfAPartialFile_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("resume") << int(Prompter::Answer::Yes);
        QTest::newRow("afresh") << int(Prompter::Answer::No);
        QTest::newRow("not now") << int(Prompter::Answer::Cancel);
    }

    void theUserChoosesWhatBecomesOfAPartialFile() {
        QFETCH(int, answer);
        AliceAndBob pair;
        QVERIFY(pair.ready());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;
        // Automatic receiving is turned off so that OK is pressed by hand and the question is
        // asked.
        bob.f.store.setFlag(Setting::kAutoRecFile, "bob", false);
        const QByteArray content = patterned(200 * 1024);
        const QString storedName = QUuid::createUuid().toString().toUpper();
        FileTransfer upload;
        QSignalSpy uploaded(&upload, &FileTransfer::finished);
        upload.upload(*alice.f.session.ftpAccess(), writeFile(alice.local("data.bin"), content), storedName);
        QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, 20000);

        // Bytes that claim to come from the stored file but do not: a resume keeps them.
        const QByteArray held(50000, 'x');
        QDir().mkpath(bob.incoming(QString()));
        writeFile(bob.incoming("data.bin.im"), held);
        writeFile(bob.incoming("data.bin.im.from"), storedName.toUtf8());
        TransferWindow* receiving = bob.window->openReceiveWindow({"alice", "alice", "", "data.bin", storedName});
        QSignalSpy ended(receiving, &TransferWindow::ended);
        receiving->targetBox()->setText(bob.incoming("data.bin"));
        // The scripted prompter gives the row's answer to the question that OK raises.
        bob.f.prompter.nextChoice = Prompter::Answer(answer);
        receiving->okClicked();
        // Exactly one question must be asked.
        QTRY_COMPARE_WITH_TIMEOUT(bob.f.prompter.choices.size(), 1, 20000);
        // Not now: after a short wait no transfer runs, no target file exists and the partial file
        // keeps its bytes.
        if (Prompter::Answer(answer) == Prompter::Answer::Cancel) {
            QTest::qWait(300);
            QVERIFY(!receiving->transferring());
            QVERIFY(!QFile::exists(bob.incoming("data.bin")));
            QCOMPARE(readFile(bob.incoming("data.bin.im")), held);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        const QByteArray arrived = readFile(bob.incoming("data.bin"));
        QCOMPARE(arrived.size(), content.size());
        // Both ways give the full size, but the file equals content only when started afresh,
        // since a resume keeps the 50000 x bytes.
        QCOMPARE(arrived == content, Prompter::Answer(answer) == Prompter::Answer::No);
    }

    void aScreenShotArrivesAsAJpegOfTheChosenSizeUnderItsName() {
        AliceAndBob pair;
        QVERIFY(pair.ready());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;

        // A uniform 300 by 200 desktop; clicks at (20, 30) and (140, 110) choose a 120 by 80 part.
        QImage desktop(300, 200, QImage::Format_RGB32);
        desktop.fill(QColor(40, 120, 200));
        ScreenCaptureWindow capture(desktop, alice.f.prompter);
        capture.show();
        QTest::mouseClick(&capture, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseClick(&capture, Qt::LeftButton, {}, QPoint(140, 110));
        QCOMPARE(capture.result(), int(QDialog::Accepted));
        const QString jpeg = alice.local("Report-test.jpg");
        QVERIFY(ScreenShotFile::writeJpeg(capture.selection(), jpeg));
        // The offered name is built for the current minute, and bob must store the file under that
        // name.
        const QString name = ScreenShotFile::offeredName("alice", QDateTime::currentDateTime());

        // A screen-shot window receives its file directly, so the file box is hidden.
        TransferWindow* sending = alice.window->openScreenShotWindow({"bob"}, jpeg, name);
        QVERIFY(!sending->fileBox()->isVisibleTo(sending));
        QSignalSpy ended(sending, &TransferWindow::ended);
        sending->okClicked();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bob.incoming(name)), 20000);
        QImageReader arrived(bob.incoming(name));
        QCOMPARE(arrived.format(), QByteArray("jpeg"));
        // The received JPEG keeps the chosen 120 by 80 size.
        QCOMPARE(arrived.read().size(), QSize(120, 80));
        QTRY_VERIFY(!QFile::exists(jpeg));  // the temporary file goes with its window
    }

    void offeredNamesStayInTheFolderAndAnExistingFileWaitsForTheUser() {
        ServerProcess server;
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Desktop bob(server, "bob");
        bob.f.store.setFlag(Setting::kAutoRecFile, "bob", true);
        QVERIFY(bob.ready());
        // The ../ parts are dropped, so the target is .profile inside the incoming folder.
        TransferWindow* hostile =
            bob.window->openReceiveWindow({"alice", "alice", "", "../../../.profile", "{0000-STORED}"});
        QCOMPARE(hostile->targetBox()->text(), bob.incoming(".profile"));

        writeFile(bob.incoming("kept.txt"), "mine");
        // Even with automatic receiving on, an offer whose target already exists does not start by
        // itself.
        TransferWindow* existing = bob.window->openReceiveWindow({"alice", "alice", "", "kept.txt", "{0001-STORED}"});
        QTest::qWait(1500);
        QVERIFY(!existing->transferring());
        // After 1.5 s the existing file still holds its own bytes.
        QCOMPARE(readFile(bob.incoming("kept.txt")), QByteArray("mine"));
    }

    void theSizeLimitIsInMillionsOfBytes() {
        // LimitFileSize=1 allows 1000000 bytes.
        ServerProcess server({"LimitFileSize=1"});
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Desktop alice(server, "alice");
        QVERIFY(alice.ready());
        TransferWindow* tooLarge = alice.window->openSendWindow({"bob"});
        tooLarge->fileBox()->setText(writeFile(alice.local("one-more.bin"), patterned(1000001)));
        tooLarge->okClicked();
        // One byte over the limit is refused with this message, and no transfer starts.
        QCOMPARE(alice.f.prompter.informations, QStringList{"You can send files of up to 1MB in size."});
        QVERIFY(!tooLarge->transferring());

        TransferWindow* atLimit = alice.window->openSendWindow({"bob"});
        QSignalSpy ended(atLimit, &TransferWindow::ended);
        atLimit->fileBox()->setText(writeFile(alice.local("exact.bin"), patterned(1000000)));
        atLimit->okClicked();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        // Exactly 1000000 bytes succeeds.
        QCOMPARE(ended.first().first().toBool(), true);
    }

    void cancellingAnUploadSendsNoNoticeAndSaysNothing() {
        // A limit of 100 lets a 48 MiB file through, big enough to still be in flight when it is
        // cancelled.
        ServerProcess server({"LimitFileSize=100"});
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Desktop alice(server, "alice"), bob(server, "bob");
        QVERIFY(alice.ready() && bob.ready());
        // Counts the offers that reach bob; a cancelled upload must cause none.
        QSignalSpy offers(&bob.f.session, &ClientSession::fileOffered);
        TransferWindow* sending = alice.window->openSendWindow({"bob"});
        // QPointer becomes null once the window deletes itself after cancelling.
        QPointer<TransferWindow> watched(sending);
        sending->fileBox()->setText(writeFile(alice.local("big.bin"), patterned(48 * 1024 * 1024)));
        sending->okClicked();
        QVERIFY(sending->transferring());
        sending->cancelClicked();
        QTRY_VERIFY(watched.isNull());
        // Leaves time for a late offer to arrive before counting.
        QTest::qWait(500);
        QCOMPARE(offers.size(), 0);
        // Cancelling shows neither an information nor an error.
        QVERIFY(alice.f.prompter.informations.isEmpty() && alice.f.prompter.errors.isEmpty());
    }
};

// Creates the application and runs every slot; the moc include supplies this class's Q_OBJECT
// code.
QTEST_MAIN(TransferWindowTest)
#include "TransferWindowTest.moc"
