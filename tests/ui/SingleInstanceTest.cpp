/*
 * Tests SingleInstance and bringWindowToFront, with the test binary itself playing the other
 * starts of the program. main sends two argument patterns to child-process roles and runs the Qt
 * test class otherwise. The tests check where the socket lands and its permissions, and that later
 * starts raise activationRequested on the first. They also check that a killed first start leaves
 * a socket file that does not block the next start, and that a missing socket makes activation
 * fail. Finally, they check that only the exact activation line counts and that hidden or
 * minimised windows come back to the front.
 */
#include "ui/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <iostream>

#include "ui/BringWindowToFront.h"

using kro::SingleInstance;

namespace {

// The test program plays the other starts of a program in child processes.
constexpr char kLaterStart[] = "--later-start";
constexpr char kFirstStart[] = "--first-start";

// A later start: asks the first to come to the front, and ends 0 as the programs do.
int playLaterStart(const QString& name) {
    const SingleInstance instance(name);
    // Exit code 3 means this start wrongly found itself first, and 2 means activation failed; the
    // parent expects 0.
    if (instance.isFirst()) return 3;
    return instance.activateFirst() ? 0 : 2;
}

// A first start that listens until it is killed.
int playFirstStart(int argc, char** argv, const QString& name) {
    // exec below runs this event loop, which keeps the process alive until the parent kills it.
    QCoreApplication application(argc, argv);
    const SingleInstance instance(name);
    if (!instance.isFirst()) return 3;
    // The parent waits for this line before it looks up the socket, so the server already exists;
    // endl flushes it at once.
    std::cout << "listening" << std::endl;
    return QCoreApplication::exec();
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private:
    // Holds the lock files and sockets once initTestCase points TMPDIR here.
    QTemporaryDir m_folder;
    int m_names = 0;

    QString uniqueName() {
        // Pid plus a counter, e.g. kro-test-1234-1, keeps names apart between tests and between
        // test runs going on at once.
        return QStringLiteral("kro-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_names);
    }

    // Another start of the program with this name, run to its end.
    static int runLaterStart(const QString& name) {
        QProcess later;
        later.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLaterStart), name});
        // A timeout or a crash returns -1, which never equals the 0 the tests compare with.
        if (!later.waitForFinished(30000) || later.exitStatus() != QProcess::NormalExit) return -1;
        return later.exitCode();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        // Lock files and sockets go to the test's folder, for the child processes too.
        QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("runtime")));
        // Set in the environment so that QProcess children inherit it.
        qputenv("TMPDIR", m_folder.path().toUtf8());
    }

    void aLaterStartBringsTheFirstToTheFront_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("in the runtime folder") << true;
        QTest::newRow("without one, in the temporary folder") << false;
    }

    void aLaterStartBringsTheFirstToTheFront() {
        QFETCH(bool, runtimeFolder);
        const QString runtime = QDir(m_folder.path()).filePath(QStringLiteral("runtime"));
        if (runtimeFolder) {
            // The variable stays as this row leaves it for the tests that follow.
            qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.isFirst());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        const QFileInfo socket(first.serverName());
        // Without XDG_RUNTIME_DIR the socket must fall back to the TMPDIR set in initTestCase, the
        // test folder.
        QCOMPARE(socket.path(), runtimeFolder ? runtime : m_folder.path());
        QVERIFY(socket.exists());
        // All group and other read and write bits must be clear, so only the owner can open the
        // socket.
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        QCOMPARE(runLaterStart(name), 0);
        QTRY_COMPARE(activations.size(), 1);
        // A second later start checks that the first keeps listening after serving one request.
        QCOMPARE(runLaterStart(name), 0);
        QTRY_COMPARE(activations.size(), 2);
    }

    void aCrashedFirstStartLeavesNothingThatBlocks() {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString name = uniqueName();
        QProcess crashing;
        crashing.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFirstStart), name});
        // Reading the child's line first makes sure its server exists before the path is looked up
        // and the child is killed.
        QVERIFY(crashing.waitForReadyRead(30000));
        QCOMPARE(crashing.readLine().trimmed(), QByteArray("listening"));
        // This temporary instance is used only for its serverName and is destroyed at once.
        const QString socketFile = SingleInstance(name).serverName();
        // kill gives the child no chance to clean up, so its socket file stays on disk.
        crashing.kill();
        QVERIFY(crashing.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(socketFile));  // what the crash left behind

        // The leftover file must not stop this start from becoming first and answering activation.
        SingleInstance next(name);
        QVERIFY(next.isFirst());
        QSignalSpy activations(&next, &SingleInstance::activationRequested);
        QCOMPARE(runLaterStart(name), 0);
        QTRY_COMPARE(activations.size(), 1);
    }

    void aLaterStartWithoutAnAnsweringFirstGivesUp() {
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.isFirst());
        // With the socket file removed, the first keeps running but cannot be reached, so a later
        // start must report failure.
        QVERIFY(QFile::remove(first.serverName()));
        QVERIFY(!SingleInstance(name).activateFirst());
    }

    void onlyTheActivationLineActivates_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("activations");
        QTest::newRow("activation") << QByteArray("activate\n") << 1;
        QTest::newRow("another line") << QByteArray("raise\n") << 0;
        QTest::newRow("activation with more on its line") << QByteArray("activate now\n") << 0;
        // 100 bytes and no newline: a request that never ends its line must not activate.
        QTest::newRow("a long request without a line end") << QByteArray(100, 'a') << 0;
    }

    void onlyTheActivationLineActivates() {
        QFETCH(QByteArray, request);
        SingleInstance first(uniqueName());
        QVERIFY(first.isFirst());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QLocalSocket peer;
        peer.connectToServer(first.serverName());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(request);
        QVERIFY(peer.waitForBytesWritten(5000));
        // The first instance hangs up once it has read a line or too much.
        QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
        QTEST(int(activations.size()), "activations");
    }

    void aWindowComesToTheFront_data() {
        QTest::addColumn<Qt::WindowStates>("before");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<Qt::WindowStates>("after");
        // after is compared with WindowActive masked out: minimised is cleared but maximised is
        // kept, as the last row shows.
        QTest::newRow("hidden in the tray") << Qt::WindowStates() << true << Qt::WindowStates();
        QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << false << Qt::WindowStates();
        QTest::newRow("minimised, then hidden")
            << Qt::WindowStates(Qt::WindowMinimized) << true << Qt::WindowStates();
        QTest::newRow("maximised and minimised")
            << (Qt::WindowMaximized | Qt::WindowMinimized) << false << Qt::WindowStates(Qt::WindowMaximized);
    }

    void aWindowComesToTheFront() {
        QFETCH(Qt::WindowStates, before);
        QFETCH(bool, hidden);
        QWidget window;
        // The state is set before show, so the window opens minimised or maximised; hiding after
        // show mimics a window left in the tray.
        window.setWindowState(before);
        window.show();
        if (hidden) window.hide();
        QWidget other;
        other.show();
        // A second active window means bringWindowToFront must take activation away from it.
        QVERIFY(QTest::qWaitForWindowActive(&other));

        kro::bringWindowToFront(&window);
        QVERIFY(window.isVisible());
        // WindowActive is masked because activation may arrive later; the next line waits for it
        // separately.
        QTEST(window.windowState() & ~Qt::WindowActive, "after");
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

int main(int argc, char** argv) {
    // Child roles are picked before any QApplication exists, so neither needs a display. The later
    // start gets a QCoreApplication here, and the first start builds its own.
    if (argc == 3 && std::strcmp(argv[1], kLaterStart) == 0) {
        QCoreApplication application(argc, argv);
        return playLaterStart(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], kFirstStart) == 0)
        return playFirstStart(argc, argv, QString::fromLocal8Bit(argv[2]));
    // A QApplication is needed because aWindowComesToTheFront creates widgets.
    QApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SingleInstanceTest.moc"
