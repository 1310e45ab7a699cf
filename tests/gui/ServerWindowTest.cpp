#include "server/gui/ServerMainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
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
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList errors, informations, questions;
    std::deque<bool> answers;
};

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

void writeConfig(const QString& dir, const QString& text) {
    QFile file(QDir(dir).filePath("config.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QString readConfig(const QString& dir) {
    QFile file(QDir(dir).filePath("config.ini"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString freePortsConfig() {
    return QStringLiteral("[Server Info]\ntcpServer=%1\nftpServer=%2\nudpServer=%3\n")
        .arg(freeTcpPort())
        .arg(freeTcpPort())
        .arg(freeUdpPort());
}

// A window over a server on free ports in a data folder of its own, created as the program does.
struct RunningWindow {
    RunningWindow() {
        writeConfig(dir.path(), freePortsConfig());
        created = window.openAndStart();
    }
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    ServerController controller{dir.path()};
    ServerMainWindow window{controller, prompter};
    bool created = false;
};

}  // namespace

class ServerWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { loadServerResources(); }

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
        if (!controller.running()) QSKIP("a default port is taken on this machine");
        const QString written = readConfig(dir.path());
        for (const char* key : {"tcpServer=7412", "ftpServer=7416", "udpServer=7418", "LimitFileTrans=-1",
                                "LimitFileSize=3", "tempDic="}) {
            QVERIFY2(written.contains(key), key);
        }
        QVERIFY(!written.contains("EncryptMsg"));
        QCOMPARE(window.statusLabel()->text(), QStringLiteral("Server status : Running"));
    }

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
        QCOMPARE(window.statusLabel()->text(), QStringLiteral("Server status : Stopped"));
        QVERIFY(
            window.logView()->toPlainText().contains(QStringLiteral("TCP port %1").arg(taken.serverPort())));
        QVERIFY(prompter.errors.isEmpty());
    }

    void aPortEditThatIsNotANumberIsRefusedWithABox() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        window.stopClicked();
        window.portEdit(1)->setText("ftp");
        window.startClicked();
        QVERIFY(!controller.running());
        QCOMPARE(prompter.errors, QStringList{"'ftp' is not a valid port number."});
    }

    void changingEncryptMessageConvertsTheStoredTexts() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        const TextCipher cipher{kDefaultCipherPassPhrase};
        QVERIFY(controller.store()->storeMessage(
            {0, kTypeMsg, "a", "A", "b", "B", cipher.EncryptText("hello"), "t"}));
        window.stopClicked();
        QCOMPARE(prompter.questions.last(), QStringLiteral("Are you sure to stop KRO Server?"));
        QVERIFY(!controller.running());
        window.encryptCheck()->setChecked(false);
        window.startClicked();
        QVERIFY(controller.running());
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
        QTRY_COMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->index(0, 0).data().toString(), QStringLiteral("New sign in"));
        QCOMPARE(window.onlineCountLabel()->text(), QStringLiteral("1"));
        client->send(buildLogin({"alice", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
        QTRY_COMPARE(rows->index(0, 0).data().toString(), QStringLiteral("alice"));
        QTRY_VERIFY(
            !rows->index(0, 4).data().toString().isEmpty());  // the sign-in time comes with the second update
        QCOMPARE(rows->index(0, 2).data().toString(), QStringLiteral("127.0.0.1"));

        window.activeUsersView()->selectRow(0);
        window.disconnectClicked();
        QVERIFY(client->receiveCommand(Command::KikOut).has_value());
        client.reset();
        QTRY_COMPARE(rows->rowCount(), 0);
        QCOMPARE(window.onlineCountLabel()->text(), QStringLiteral("0"));
    }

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
        QCOMPARE(prompter.informations, QStringList{"Please select user."});
    }

    void closingWhileRunningHidesToTheTrayAndStoppedCloses() {
        RunningWindow w;
        QVERIFY(w.created);
        auto [window, controller, prompter] = std::tie(w.window, w.controller, w.prompter);
        QSignalSpy closed(&window, &ServerMainWindow::closed);
        window.show();
        window.close();
        QVERIFY(controller.running());
        QVERIFY(window.isHidden());
        QCOMPARE(closed.count(), 0);
        prompter.answers = {true};
        window.trayExitTriggered();
        QVERIFY(!controller.running());
        QCOMPARE(closed.count(), 1);
    }

    void rightsTreeShowsAndCollectsEightPositions() {
        RightsTree tree;
        QCOMPARE(tree.topLevelItemCount(), 8);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("Send voice chat"));
        tree.showRights("10100001");
        QCOMPARE(tree.collectRights(), QStringLiteral("10100001"));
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
        dialog.setDepartment("Sales", "11111111");
        dialog.nameEdit()->setText("Sales and Support");
        dialog.rightsTree()->showRights("00000011");
        dialog.okClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(store->listUsers().front().rights, QStringLiteral("00000011"));
        QCOMPARE(store->listUsers().front().deptName, QStringLiteral("Sales and Support"));

        DepartmentDialog empty(nullptr, prompter,
                               [store](const QString& name, const QString& rights, QString* failure) {
                                   return store->addDepartment(name, rights, failure);
                               });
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
        QVERIFY(move.deleteUsersRadio()->isChecked());
        QVERIFY(!move.targetDepartmentCombo()->isEnabled());
        move.moveUsersRadio()->setChecked(true);
        QVERIFY(move.targetDepartmentCombo()->isEnabled());
        move.okClicked();
        QCOMPARE(prompter.informations, QStringList{"   is not a valid department name"});
        QCOMPARE(store->listDepartments().size(), std::size_t(3));
        move.targetDepartmentCombo()->setCurrentText("Support");
        move.okClicked();
        QCOMPARE(move.result(), int(QDialog::Accepted));

        DeleteDepartmentDialog remove(nullptr, prompter, {"Support"}, remover("Gone"));
        remove.okClicked();
        const auto users = store->listUsers();
        QCOMPARE(users.size(), std::size_t(1));
        QCOMPARE(users.front().userId, QStringLiteral("alice"));
        QCOMPARE(users.front().deptName, QStringLiteral("Support"));
        QCOMPARE(store->listDepartments().size(), std::size_t(1));
    }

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
        QCOMPARE(added.rightsTree()->collectRights(), QStringLiteral("10101010"));  // the ticks stay
        added.edit("password2")->setText("");
        added.edit("password")->setText("");
        added.okClicked();
        QCOMPARE(prompter.errors.last(), QStringLiteral("A new user needs a password."));

        added.departmentCombo()->setCurrentText("Sales");
        added.departmentChosen();
        QCOMPARE(added.rightsTree()->collectRights(), QStringLiteral("11000000"));

        UserAccountDialog edited(nullptr, prompter, {}, false, save);
        UserAccount dave;
        dave.userId = "dave";
        dave.details.gender = "Female";
        dave.rights = "1";
        edited.setUser(dave);
        QCOMPARE(edited.edit("password")->text(), QString());  // a stored hash is never shown
        QCOMPARE(edited.genderCombo()->currentText(), QStringLiteral("Female"));
        edited.okClicked();
        QCOMPARE(saves, 1);
        QVERIFY(!savedPassword.has_value());
        QCOMPARE(edited.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(ServerWindowTest)
#include "ServerWindowTest.moc"
