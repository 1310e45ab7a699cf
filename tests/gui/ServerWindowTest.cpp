/*
 * Drives the server's main window, its department and user dialogs, and the rights tree through
 * their public slots. A ScriptedPrompter stands in for message boxes, so tests can read what would
 * have been shown and choose the answers to questions. Most tests use a RunningWindow: a temporary
 * data folder with a config naming free ports, a ServerController on that folder, and a window
 * that has run openAndStart. Results are checked in the store, in config.ini, in the grids' models
 * and in what a TestClient on the server's TCP port receives. initTestCase loads the resources and
 * applies the skin before any widget is built, because the layout checks depend on the style
 * sheet's sizes.
 */
#include "server/gui/ServerMainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyleOptionFrame>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <deque>

#include "../server/TestClient.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"
#include "server/gui/DeleteDepartmentDialog.h"
#include "server/gui/DepartmentDialog.h"
#include "server/gui/RightsTree.h"
#include "server/gui/ServerController.h"
#include "server/gui/ServerResources.h"
#include "server/gui/UserAccountDialog.h"
#include "ui/Skin.h"

using namespace kro;
using namespace kro::server;

namespace {

// Answers for the user: questions get the queued answers (yes when none is queued), every box is
// remembered.
class ScriptedPrompter : public Prompter {
public:
    void error(QWidget*, const QString& text) override { errors << text; }
    void information(QWidget*, const QString& text) override { informations << text; }
    bool question(QWidget*, const QString& text) override {
        questions << text;
        // An empty queue means yes, so confirmations such as the stop question go ahead unless a
        // test queues a no.
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList errors, informations, questions;
    std::deque<bool> answers;
};

// Port 0 lets the system choose a free port. The probe releases that port on return, and the
// server binds it later.
std::uint16_t freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

std::uint16_t freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::Any, 0);
    return probe.localPort();
}

// On failure, QVERIFY returns from this helper, not from the calling test, but the failure is
// still recorded.
void writeConfig(const QString& dir, const QString& text) {
    QFile file(QDir(dir).filePath("config.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// A missing or unreadable file gives an empty string, so the contains checks that follow simply
// fail.
QString readConfig(const QString& dir) {
    QFile file(QDir(dir).filePath("config.ini"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The ftp entry takes a TCP port and the udp entry a UDP port, each from its own probe.
QString freePortsConfig() {
    return QStringLiteral("[Server Info]\ntcpServer=%1\nftpServer=%2\nudpServer=%3\n")
        .arg(freeTcpPort())
        .arg(freeTcpPort())
        .arg(freeUdpPort());
}

// Eight ones, one for each position the rights tree shows.
UserAccount account(const QString& userId, const QString& deptName) {
    UserAccount user;
    user.userId = userId;
    user.deptName = deptName;
    user.rights = QStringLiteral("11111111");
    return user;
}

// Every caption and every cell of the grid shows whole on one line.
void expectColumnsFit(const QTableView* view) {
    // Wrapping would let a long cell grow taller instead of wider, which would hide the width
    // check below.
    QVERIFY(!view->wordWrap());
    const QHeaderView* header = view->horizontalHeader();
    const QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        // The section must be at least as wide as its caption needs, and each cell's preferred
        // width must fit inside it.
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(caption));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex cell = model->index(row, column);
            QVERIFY2(view->sizeHintForIndex(cell).width() <= header->sectionSize(column),
                     qPrintable(caption + ": " + cell.data().toString()));
        }
    }
}

// The width a line edit has for its text, as it paints it: the contents less two pixels each side.
int textWidthOf(const QLineEdit* edit) {
    QStyleOptionFrame frame;
    frame.initFrom(edit);
    frame.rect = edit->rect();
    // The frame width is filled in so that SE_LineEditContents subtracts the same frame the widget
    // paints.
    frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 4;
}

// The texts of the labels of every form in the widget.
QStringList formLabels(const QWidget* widget) {
    QStringList labels;
    for (const QFormLayout* form : widget->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
            // Rows without a label item, or whose label is not a QLabel, are skipped.
            if (const auto* label = item ? qobject_cast<const QLabel*>(item->widget()) : nullptr)
                labels << label->text();
        }
    }
    return labels;
}

// A window over a server on free ports in a data folder of its own, created as the program does.
struct RunningWindow {
    // Members are built in declaration order, so the folder exists before the controller takes its
    // path and the prompter exists before the window holds it. The config is written in the body,
    // after all members exist and before openAndStart runs.
    RunningWindow() {
        writeConfig(dir.path(), freePortsConfig());
        created = window.openAndStart();
    }
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    ServerController controller{dir.path()};
    ServerMainWindow window{controller, prompter};
    // Records openAndStart's result; each test checks it before relying on the window.
    bool created = false;
};

}  // namespace

class ServerWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        loadServerResources();
        // Skinning is global to the application and happens once, before any test builds a widget.
        applySkin(*qApp);  // the style sheet's paddings decide what fits
    }

    // With no config.ini the window shows the defaults. Starting then writes every key but
    // EncryptMsg, even though encryption shows as on.
    void withoutConfigTheWindowShowsTheDefaultsAndTheFirstStartWritesAllButEncryptMsg() {
        QTemporaryDir dir;
        ScriptedPrompter prompter;
        ServerController controller(dir.path());
        ServerMainWindow window(controller, prompter);
        QVERIFY(window.openAndStart());
        QCOMPARE(window.portEdit(0)->text(), QStringLiteral("7412"));
        QCOMPARE(window.portEdit(1)->text(), QStringLiteral("7416"));
        QCOMPARE(window.portEdit(2)->text(), QStringLiteral("7418"));
        QVERIFY(window.fileLimitCheck()->isChecked());
        QCOMPARE(window.fileSizeSpin()->value(), 3);
        QVERIFY(window.encryptCheck()->isChecked());
        // The rest needs the server running on the default ports, which another program on this
        // machine may hold.
        if (!controller.running()) QSKIP("a default port is taken on this machine");
        const QString written = readConfig(dir.path());
        for (const char* key : {"tcpServer=7412", "ftpServer=7416", "udpServer=7418", "LimitFileTrans=-1",
                                "LimitFileSize=3", "tempDic="}) {
            QVERIFY2(written.contains(key), key);
        }
        QVERIFY(!written.contains("EncryptMsg"));
        QCOMPARE(window.statusLabel()->text(), QStringLiteral("Server status: Running"));
    }

    // A port already bound by this test makes the start fail. The window still opens, stays
    // stopped and names the port in the log instead of an error box.
    void startWithABusyPortStaysStoppedAndSaysWhichPort() {
        QTemporaryDir dir;
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        writeConfig(dir.path(), QStringLiteral("[Server Info]\ntcpServer=%1\nftpServer=%2\nudpServer=%3\n")
                                    .arg(taken.serverPort())
                                    .arg(freeTcpPort())
                                    .arg(freeUdpPort()));
        ScriptedPrompter prompter;
        ServerController controller(dir.path());
        ServerMainWindow window(controller, prompter);
        QVERIFY(window.openAndStart());
        QVERIFY(!controller.running());
        QVERIFY(window.startButton()->isEnabled());
        QVERIFY(!window.stopButton()->isEnabled());
        QCOMPARE(window.statusLabel()->text(), QStringLiteral("Server status: Stopped"));
        QVERIFY(
            window.logView()->toPlainText().contains(QStringLiteral("TCP port %1").arg(taken.serverPort())));
        // The failed start is reported only in the log, so no box is raised.
        QVERIFY(prompter.errors.isEmpty());
    }

    void aPortEditThatIsNotANumberIsRefusedWithABox() {
        RunningWindow w;
        QVERIFY(w.created);
        // std::tie yields references, so these names alias w's members rather than copying them.
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        window.stopClicked();
        window.portEdit(1)->setText("ftp");
        window.startClicked();
        QVERIFY(!controller.running());
        // Text that is not a number is caught with an error box, and the server is not started.
        QCOMPARE(prompter.errors, QStringList{"'ftp' is not a valid port number."});
    }

    void changingEncryptMessageConvertsTheStoredTexts() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        const TextCipher cipher{kDefaultCipherPassPhrase};
        // The message is stored encrypted with the default pass phrase, as it would be while
        // EncryptMsg is on.
        QVERIFY(controller.store()->storeMessage(
            {0, kTypeMsg, "a", "A", "b", "B", cipher.EncryptText("hello"), "t"}));
        window.stopClicked();
        // The stop question is answered yes by the empty answer queue.
        QCOMPARE(prompter.questions.last(), QStringLiteral("Are you sure you want to stop KRO Server?"));
        QVERIFY(!controller.running());
        window.encryptCheck()->setChecked(false);
        window.startClicked();
        QVERIFY(controller.running());
        // Restarting with encryption off rewrites the stored text as plain text and saves
        // EncryptMsg=0.
        QCOMPARE(controller.store()->storedFor("b")->front().msg, std::string("hello"));
        QVERIFY(readConfig(w.dir.path()).contains("EncryptMsg=0"));
    }

    void activeUsersRowsFollowRealConnections() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        QString error;
        UserAccount alice;
        alice.userId = "alice";
        QVERIFY(controller.store()->addUser(alice, "pw", &error));
        auto* rows = window.activeUsersView()->model();

        auto client = std::make_unique<test::TestClient>(controller.server().tcpPort());
        // A connection shows as a row before any login, titled New sign in; the QTRY macros spin
        // the event loop until the server's update arrives.
        QTRY_COMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->index(0, 0).data().toString(), QStringLiteral("New sign in"));
        QCOMPARE(window.onlineCountLabel()->text(), QStringLiteral("1"));
        client->send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
        QTRY_COMPARE(rows->index(0, 0).data().toString(), QStringLiteral("alice"));
        QTRY_VERIFY(
            !rows->index(0, 4).data().toString().isEmpty());  // the sign-in time comes with the second update
        // Column 2 holds the client's address, which is loopback for a local TestClient.
        QCOMPARE(rows->index(0, 2).data().toString(), QStringLiteral("127.0.0.1"));

        window.activeUsersView()->selectRow(0);
        window.disconnectClicked();
        // Disconnecting the selected row sends KikOut to that client. Once the client closes its
        // socket, the row and the online count go away.
        QVERIFY(client->receiveCommand(Command::KikOut).has_value());
        client.reset();
        QTRY_COMPARE(rows->rowCount(), 0);
        QCOMPARE(window.onlineCountLabel()->text(), QStringLiteral("0"));
    }

    // Four stop and start rounds must each leave the server accepting a login with SucLog.
    void signInsWorkAfterTheServicesWereStoppedAndStartedAgain() {
        RunningWindow w;
        QVERIFY(w.created);
        QString error;
        UserAccount alice;
        alice.userId = "alice";
        QVERIFY(w.controller.store()->addUser(alice, "pw", &error));
        for (int round = 0; round < 4; ++round) {
            w.window.stopClicked();
            w.window.startClicked();
            QVERIFY(w.controller.running());
            test::TestClient client(w.controller.server().tcpPort());
            client.send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
            const auto answer = client.receive();
            QVERIFY(answer.has_value());
            QCOMPARE(answer->command, Command::SucLog);
        }
    }

    void disconnectWithoutASelectionAsksForOne() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        window.disconnectClicked();
        // With no row selected, the window asks for one in an information box and sends nothing.
        QCOMPARE(prompter.informations, QStringList{"Please select a user."});
    }

    void puttingTheRunningWindowAwayWithoutATrayLeavesItReachable_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("close") << true;
        // The test body runs once per row: once closing the window, once minimising it.
        QTest::newRow("minimise") << false;
    }

    // Without a tray, closing or minimising a running window must minimise it, not hide it. The
    // server keeps running and closed is not emitted.
    void puttingTheRunningWindowAwayWithoutATrayLeavesItReachable() {
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this desktop has a tray");
        QFETCH(bool, byClosing);
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        QSignalSpy closed(&window, &ServerMainWindow::closed);
        window.show();
        if (byClosing) {
            window.close();
        } else {
            window.showMinimized();
        }
        QVERIFY(controller.running());
        QVERIFY(!window.isHidden());
        QVERIFY(window.isMinimized());
        QCOMPARE(closed.count(), 0);
    }

    void closingEndsTheProgramOnlyWhenStoppedOrFromTheTrayExit() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        QSignalSpy closed(&window, &ServerMainWindow::closed);
        window.show();
        // The first exit question is answered no, so the server keeps running. The second falls
        // back to yes, stops the server and emits closed once.
        prompter.answers = {false};
        window.trayExitTriggered();
        QVERIFY(controller.running());
        QCOMPARE(closed.count(), 0);
        window.trayExitTriggered();
        QVERIFY(!controller.running());
        QCOMPARE(closed.count(), 1);

        RunningWindow stopped;
        QVERIFY(stopped.created);
        QSignalSpy stoppedClosed(&stopped.window, &ServerMainWindow::closed);
        stopped.window.stopServer();
        stopped.window.show();
        // A stopped window closes for real: it hides and emits closed without asking.
        stopped.window.close();
        QVERIFY(stopped.window.isHidden());
        QCOMPARE(stoppedClosed.count(), 1);
    }

    void usersGridShowsEveryCaptionAndCellOnOneLine() {
        RunningWindow w;
        QVERIFY(w.created);
        // Checked once with captions only, then again with long values in every column.
        expectColumnsFit(w.window.usersView());  // captions only, before any user
        ServerStore* store = w.controller.store();
        QString error;
        QVERIFY(store->addDepartment("Research and Development", "11111111", &error));
        UserAccount bob = account("bob.montgomery-fitz", "Research and Development");
        bob.details.email = "bob.montgomery@research.example";
        bob.details.address = "1234 Long Industrial Avenue";
        bob.details.birthday = "1980/12/31";
        // Disabled is set so the grid also has to fit whatever it shows for that flag.
        bob.disabled = true;
        QVERIFY2(store->addUser(bob, "pw", &error), qPrintable(error));
        // The grid does not follow store changes made directly; it shows the new user only after
        // refreshDirectory.
        w.window.refreshDirectory();
        QCOMPARE(w.window.usersModel()->rowCount(), 1);
        expectColumnsFit(w.window.usersView());
    }

    void activeUsersGridShowsTheSignInTimeOnOneLine() {
        RunningWindow w;
        QVERIFY(w.created);
        QString error;
        QVERIFY(w.controller.store()->addDepartment("Research and Development", "11111111", &error));
        QVERIFY(w.controller.store()->addUser(account("alice", "Research and Development"), "pw", &error));
        test::TestClient client(w.controller.server().tcpPort());
        client.send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
        const QAbstractItemModel* rows = w.window.activeUsersView()->model();
        // Waits until the login has filled the sign-in time, the widest cell, before checking the
        // fit.
        QTRY_VERIFY(rows->rowCount() == 1 && !rows->index(0, 4).data().toString().isEmpty());
        expectColumnsFit(w.window.activeUsersView());
    }

    void aClientsOwnDetailsChangeShowsInTheUsersGridAtOnce() {
        RunningWindow w;
        QVERIFY(w.created);
        QString error;
        QVERIFY(w.controller.store()->addUser(account("alice", QString()), "pw", &error));
        w.window.refreshDirectory();
        test::TestClient client(w.controller.server().tcpPort());
        client.send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
        // The change is sent only after the login is confirmed, because a change from a client not
        // signed in would not be taken.
        QVERIFY(client.receiveCommand(Command::SucLog).has_value());
        ChgInfoRec change;
        change.userId = "alice";
        change.details.firstName = "Alicia";
        client.send(buildChgInfo(change));
        w.window.tabs()->setCurrentIndex(w.window.tabs()->count() - 1);  // the Users grid is in view
        // Once ChgInfo comes back the change is stored; the grid must then show it without a call
        // to refreshDirectory.
        QVERIFY(client.receiveCommand(Command::ChgInfo).has_value());  // stored and confirmed
        QTRY_COMPARE(w.window.usersModel()->item(0, 1)->text(), QStringLiteral("Alicia"));
    }

    void formLabelsEndInAColonAndNoneRepeats() {
        RunningWindow w;
        ScriptedPrompter prompter;
        // The save callback always accepts; only the labels of the built dialogs are checked.
        const auto save = [](const UserAccount&, const std::optional<QString>&, QString*) { return true; };
        UserAccountDialog user(nullptr, prompter, {}, false, save);
        DepartmentDialog department(nullptr, prompter,
                                    [](const QString&, const QString&, QString*) { return true; });
        for (const QWidget* widget : std::initializer_list<const QWidget*>{&w.window, &user, &department}) {
            const QStringList labels = formLabels(widget);
            QVERIFY(!labels.isEmpty());
            // Equal set and list sizes mean no label text appears twice within one widget.
            QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            for (const QString& label : labels) QVERIFY2(label.endsWith(QLatin1Char(':')), qPrintable(label));
        }
        QVERIFY(formLabels(&user).contains(QStringLiteral("Confirm Password:")));
    }

    void theKeepPasswordHintShowsWhole() {
        ScriptedPrompter prompter;
        UserAccountDialog dialog(
            nullptr, prompter, {}, false,
            [](const UserAccount&, const std::optional<QString>&, QString*) { return true; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QLineEdit* password = dialog.edit("password");
        // The edit must have a placeholder, and its text must fit the room the edit paints text
        // in.
        QVERIFY(!password->placeholderText().isEmpty());
        QVERIFY2(
            password->fontMetrics().horizontalAdvance(password->placeholderText()) <= textWidthOf(password),
            qPrintable(password->placeholderText()));
    }

    void rightsTreeShowsAndCollectsEightPositions() {
        RightsTree tree;
        QCOMPARE(tree.topLevelItemCount(), 8);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("Send voice chat"));
        tree.showRights("10100001");
        QCOMPARE(tree.collectRights(), QStringLiteral("10100001"));
        // A short string is padded with zeros and a long one cut to eight. Any character other
        // than 1, such as x, counts as unset, so 1x1 gives 10100000.
        tree.showRights("1");
        QCOMPARE(tree.collectRights(), QStringLiteral("10000000"));
        tree.showRights("111111111");
        QCOMPARE(tree.collectRights(), QStringLiteral("11111111"));
        tree.showRights("1x1");
        QCOMPARE(tree.collectRights(), QStringLiteral("10100000"));
    }

    void savingADepartmentCopiesItsRightsToItsUsers() {
        QTemporaryDir dir;
        writeConfig(dir.path(), freePortsConfig());
        ServerController controller(dir.path());
        QString error;
        QVERIFY(controller.open(&error));
        ServerStore* store = controller.store();
        QVERIFY(store->addDepartment("Sales", "11111111", &error));
        UserAccount alice;
        alice.userId = "alice";
        alice.deptName = "Sales";
        alice.rights = "10000000";
        QVERIFY(store->addUser(alice, "pw", &error));
        ScriptedPrompter prompter;
        DepartmentDialog dialog(nullptr, prompter,
                                [store](const QString& name, const QString& rights, QString* failure) {
                                    return store->updateDepartment("Sales", name, rights, failure);
                                });
        // The dialog starts from the stored name and rights. OK passes the edited name and rights
        // to the callback, which renames the department.
        dialog.setDepartment("Sales", "11111111");
        dialog.nameEdit()->setText("Sales and Support");
        dialog.rightsTree()->showRights("00000011");
        dialog.okClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The department's new rights replace alice's own 10000000, and she follows the rename.
        QCOMPARE(store->listUsers().front().rights, QStringLiteral("00000011"));
        QCOMPARE(store->listUsers().front().deptName, QStringLiteral("Sales and Support"));

        DepartmentDialog empty(nullptr, prompter,
                               [store](const QString& name, const QString& rights, QString* failure) {
                                   return store->addDepartment(name, rights, failure);
                               });
        // With no name entered, the store's refusal is shown as an error box and the dialog is not
        // accepted.
        empty.okClicked();
        QCOMPARE(prompter.errors, QStringList{"a department needs a name"});
        QVERIFY(empty.result() != QDialog::Accepted);
    }

    void deletingADepartmentMovesOrDeletesItsUsers() {
        QTemporaryDir dir;
        writeConfig(dir.path(), freePortsConfig());
        ServerController controller(dir.path());
        QString error;
        QVERIFY(controller.open(&error));
        ServerStore* store = controller.store();
        for (const char* name : {"Sales", "Support", "Gone"})
            QVERIFY(store->addDepartment(name, "1", &error));
        // alice belongs to Sales, which is moved, and bob to Gone, which is deleted with its
        // users.
        for (const auto& [user, dept] : {std::pair{"alice", "Sales"}, std::pair{"bob", "Gone"}}) {
            UserAccount account;
            account.userId = user;
            account.deptName = dept;
            QVERIFY(store->addUser(account, "pw", &error));
        }
        ScriptedPrompter prompter;
        const auto remover = [store](const QString& name) {
            return [store, name](const std::optional<QString>& moveTo, QString* failure) {
                return store->deleteDepartment(name, moveTo, failure);
            };
        };
        DeleteDepartmentDialog move(nullptr, prompter, {"Support", "Gone"}, remover("Sales"));
        // Deleting users is the default, and the target list is enabled only once moving is
        // chosen.
        QVERIFY(move.deleteUsersRadio()->isChecked());
        QVERIFY(!move.targetDepartmentCombo()->isEnabled());
        move.moveUsersRadio()->setChecked(true);
        QVERIFY(move.targetDepartmentCombo()->isEnabled());
        move.okClicked();
        // Moving with no target chosen is refused with an information box before the store is
        // touched, so all three departments remain.
        QCOMPARE(prompter.informations, QStringList{"Choose the department to move the users to."});
        QCOMPARE(store->listDepartments().size(), std::size_t(3));
        move.targetDepartmentCombo()->setCurrentText("Support");
        move.okClicked();
        QCOMPARE(move.result(), int(QDialog::Accepted));

        DeleteDepartmentDialog remove(nullptr, prompter, {"Support"}, remover("Gone"));
        // With the default choice, Gone's only user, bob, is deleted with it, and Support is the
        // one department left.
        remove.okClicked();
        const auto users = store->listUsers();
        QCOMPARE(users.size(), std::size_t(1));
        QCOMPARE(users.front().userId, QStringLiteral("alice"));
        QCOMPARE(users.front().deptName, QStringLiteral("Support"));
        QCOMPARE(store->listDepartments().size(), std::size_t(1));
    }

    // Mismatched or empty passwords are refused without calling save and without clearing other
    // input. When editing, an empty password is passed to save as no value, so the stored one is
    // kept.
    void userDialogChecksPasswordsAndKeepsAStoredOneWhenLeftEmpty() {
        ScriptedPrompter prompter;
        int saves = 0;
        std::optional<QString> savedPassword;
        const auto save = [&](const UserAccount&, const std::optional<QString>& password, QString*) {
            ++saves;
            savedPassword = password;
            return true;
        };
        UserAccountDialog added(nullptr, prompter, {{"Sales", "11000000"}}, true, save);
        added.edit("username")->setText("carol");
        added.edit("password")->setText("abc");
        added.edit("password2")->setText("abd");
        added.rightsTree()->showRights("10101010");
        added.okClicked();
        QCOMPARE(prompter.errors, QStringList{"Password does not match. Please check."});
        QCOMPARE(saves, 0);
        QVERIFY(added.result() != QDialog::Accepted);
        // The rights ticked before the refused save are still in the tree.
        QCOMPARE(added.rightsTree()->collectRights(), QStringLiteral("10101010"));  // the ticks stay
        added.edit("password2")->setText("");
        added.edit("password")->setText("");
        added.okClicked();
        QCOMPARE(prompter.errors.last(), QStringLiteral("A new user needs a password."));

        added.departmentCombo()->setCurrentText("Sales");
        // Choosing a department copies its rights into the tree, replacing the ticks.
        added.departmentChosen();
        QCOMPARE(added.rightsTree()->collectRights(), QStringLiteral("11000000"));

        UserAccountDialog edited(nullptr, prompter, {}, false, save);
        UserAccount dave;
        dave.userId = "dave";
        dave.details.gender = "Female";
        // A one-character rights string, which the tree pads to eight.
        dave.rights = "1";
        edited.setUser(dave);
        QCOMPARE(edited.edit("password")->text(), QString());  // a stored hash is never shown
        QCOMPARE(edited.genderCombo()->currentText(), QStringLiteral("Female"));
        edited.okClicked();
        QCOMPARE(saves, 1);
        // The password was left empty, so save received no value and the stored password stays as
        // it is.
        QVERIFY(!savedPassword.has_value());
        QCOMPARE(edited.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(ServerWindowTest)
#include "ServerWindowTest.moc"
