#include "client/session/MainFrm.h"

#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "ClientFixture.h"
#include "ServerProcess.h"
#include "client/platform/SoundPlayer.h"
#include "client/conversations/ChatFrm.h"
#include "client/conversations/Conversations.h"
#include "client/conversations/SelUserFrm.h"
#include "client/session/ClientResources.h"
#include "client/session/ContactTrees.h"
#include "client/session/LocalStore.h"
#include "client/session/LogFrm.h"
#include "client/session/MainDm.h"
#include "client/session/SettingFrm.h"
#include "client/session/UserFrm.h"

using namespace kro;
using namespace kro::test;

namespace {

// Alice, alone on a server of her own, signed in by the main window at start.
struct SignedInAlice {
    bool signIn() {
        server.addUser("alice", "pw");
        if (!server.start()) return false;
        window = startedWindow(f, server.port(), "alice");
        return QTest::qWaitFor([this] { return f.dm.SignedIn; });
    }
    ServerProcess server;
    Fixture f;
    std::unique_ptr<client::TfrmMain> window;
};

}  // namespace

class ClientWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);  // folders the options create stay out of the real home
        loadClientResources();
    }

    void signInDialogChecksTheUserIdAndFillsTheDefaultPort() {
        Fixture f;
        TfrmLog dialog(nullptr, f.store, f.prompter, TfrmLog::FromButton);
        dialog.btnLogClick();
        QCOMPARE(f.prompter.informations, QStringList{"Please enter a User name"});
        dialog.edtUserID()->setText("alice");
        dialog.btnLogClick();
        QCOMPARE(f.prompter.informations.last(), QStringLiteral("Please set server address and server port."));
        QCOMPARE(dialog.edtPort()->text(), QStringLiteral("7412"));
        QVERIFY(!dialog.connectionBox()->isHidden());
        QVERIFY(dialog.result() != QDialog::Accepted);
        dialog.edtServer()->setText("127.0.0.1");
        dialog.edtPort()->setText("port");
        dialog.btnLogClick();
        QCOMPARE(f.prompter.errors, QStringList{"'port' is not a valid port number."});
    }

    void aPasswordIsStoredOnlyWhenItIsToBeRemembered() {
        Fixture f;
        f.store.WriteSetting("alice", "AUTOLOG", "1");
        {
            TfrmLog dialog(nullptr, f.store, f.prompter, TfrmLog::FromButton);
            dialog.edtUserID()->setText("alice");
            dialog.edtPassWd()->setText("secret");
            dialog.edtServer()->setText("127.0.0.1");
            dialog.edtPort()->setText("7412");
            dialog.btnLogClick();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QSqlQuery rows(f.store.database());
        QVERIFY(rows.exec("SELECT COUNT(*) FROM T_INI WHERE CONTENT = 'secret'") && rows.next());
        QCOMPARE(rows.value(0).toInt(), 0);
        f.store.WriteSetting("", "USERID", "alice");
        TfrmLog again(nullptr, f.store, f.prompter, TfrmLog::FromButton);
        QCOMPARE(again.edtPassWd()->text(), QString());  // AUTOLOG without REMPASSWD: nothing to fill in
    }

    void optionsWithAFolderThatDoesNotExistBringBackTheDefault() {
        Fixture f;
        TfrmSetting options(nullptr, f.store, "alice");
        options.box("POPMSG")->setChecked(false);
        options.edtDic()->setText("/nonexistent/folder/for/kro");
        options.btnOkClick();
        QCOMPARE(f.store.ReadSetting("alice", "POPMSG", "1"), QStringLiteral("0"));
        QCOMPARE(f.store.ReadSetting("alice", "RevDic", defaultReceiveFolder()), defaultReceiveFolder());
        QCOMPARE(f.store.ReadSetting("bob", "POPMSG", "1"), QStringLiteral("1"));
    }

    void autoLogWithARememberedPasswordSignsInAtStartWithoutAClick() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        client::TfrmMain& window = *alice.window;
        QVERIFY(!window.showsSignInPage());
        QVERIFY(!window.action("s_signin")->isEnabled());
        QVERIFY(window.action("s_signout")->isEnabled());
    }

    void aWrongPasswordShowsOneBoxAndDoesNotRetry() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Fixture f;
        auto started = startedWindow(f, server.port(), "alice", "wrong");
        client::TfrmMain& window = *started;
        QTRY_COMPARE(f.prompter.errors.size(), 1);
        QCOMPARE(f.prompter.errors.first(), QStringLiteral("Invalid Username or Password."));
        QTest::qWait(500);
        QCOMPARE(f.prompter.errors.size(), 1);
        QVERIFY(!f.dm.tmLog().isActive());
        QVERIFY(window.btnLogin()->isEnabled());
    }

    void aUserSeesAnotherComeAndGoWithNoticesInTheTrees() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Fixture a;
        auto alice = startedWindow(a, server.port(), "alice");
        QTRY_VERIFY(a.dm.SignedIn);
        std::vector<std::pair<QString, PresenceNotice>> notices;
        connect(alice.get(), &client::TfrmMain::presenceNoticed, this,
                [&notices](const QString& id, PresenceNotice notice) { notices.emplace_back(id, notice); });

        Fixture b;
        auto bob = startedWindow(b, server.port(), "bob");
        QTRY_VERIFY(b.dm.SignedIn);
        QTRY_COMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices.back(), std::make_pair(QStringLiteral("bob"), PresenceNotice::SignedIn));
        QCOMPARE(a.sounds.played, QStringList{"Online.wav"});
        QTRY_COMPARE(alice->trees().onlineNode()->childCount(), 1);

        bob->SetMyStatus("Busy");
        QTRY_COMPARE(alice->trees().onlineNode()->child(0)->text(0), QStringLiteral("bob(Busy)"));
        QCOMPARE(notices.size(), std::size_t(1));
        bob->SetMyStatus("Invisible");
        QTRY_COMPARE(notices.size(), std::size_t(2));
        QCOMPARE(notices.back().second, PresenceNotice::SignedOut);
        QCOMPARE(a.sounds.played.last(), QStringLiteral("Offline.wav"));
        QCOMPARE(alice->trees().onlineNode()->childCount(), 0);
        bob->SetMyStatus("Online");
        QTRY_COMPARE(notices.size(), std::size_t(3));
        QCOMPARE(notices.back().second, PresenceNotice::SignedIn);
        alice->SetMyStatus("Away");
        QTest::qWait(300);
        QCOMPARE(notices.size(), std::size_t(3));  // the own status brings no notice
        QCOMPARE(alice->btnState()->text(), QStringLiteral("alice(Away)"));
    }

    void passwordAndDetailsChangesAreConfirmedByTheServer() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("erin", "pw", {"--rights", "11111101"});
        QVERIFY(server.start());
        Fixture f;
        auto started = startedWindow(f, server.port(), "alice", "pw");
        client::TfrmMain& window = *started;
        QTRY_VERIFY(f.dm.SignedIn);

        client::TfrmUser wrongOld(&window, f.dm, f.prompter, client::TfrmUser::Mode::Password);
        wrongOld.edit("oldpass")->setText("nope");
        wrongOld.edit("newpass1")->setText("n3w");
        wrongOld.edit("newpass2")->setText("n3w");
        wrongOld.btnOkClick();
        QCOMPARE(f.prompter.errors, QStringList{"Old password does not match."});
        QVERIFY(wrongOld.edit("newpass1")->text().isEmpty());
        QVERIFY(wrongOld.result() != QDialog::Accepted);

        client::TfrmUser change(&window, f.dm, f.prompter, client::TfrmUser::Mode::Password);
        change.edit("oldpass")->setText("pw");
        change.edit("newpass1")->setText("n3w");
        change.edit("newpass2")->setText("n3w");
        change.btnOkClick();
        QTRY_VERIFY(f.prompter.informations.contains("Password successfully updated."));
        QCOMPARE(f.dm.PassWord, QStringLiteral("n3w"));

        client::TfrmUser details(&window, f.dm, f.prompter, client::TfrmUser::Mode::OwnDetails,
                                 window.directory().find("alice"));
        details.edit("firstname")->setText("Alicia");
        details.edit("birthday")->setText("not a date");
        details.btnOkClick();
        QTRY_VERIFY(f.prompter.informations.contains("Your details have been successfully updated."));
        QCOMPARE(window.directory().find("alice")->FirstName, QStringLiteral("Alicia"));

        Fixture e;
        auto startedErin = startedWindow(e, server.port(), "erin", "pw");
        client::TfrmMain& erin = *startedErin;
        QTRY_VERIFY(e.dm.SignedIn);
        erin.NDetailClick();
        QCOMPARE(e.prompter.informations, QStringList{"You are not allowed to do this action."});
        e.dm.send(buildChgInfo({"erin", "Sneaky"}));
        QTest::qWait(500);
        QCOMPARE(e.prompter.informations.size(), 1);  // the server refused it: no echo, no confirmation
    }

    void idleTimeSetsNotAvailableAndInputBringsTheStatusBack() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        Fixture& f = alice.f;
        client::TfrmMain& window = *alice.window;
        std::chrono::minutes idle{6};
        window.setIdleSource([&idle] { return std::chrono::milliseconds(idle); });
        window.tmNATimer();
        QCOMPARE(f.dm.MyStatus, std::string("N/A"));
        idle = std::chrono::minutes(0);
        window.tmNATimer();
        QCOMPARE(f.dm.MyStatus, std::string("Online"));
        f.store.WriteSetting("alice", "CHGSTATUS", "0");
        idle = std::chrono::minutes(60);
        window.tmNATimer();
        QCOMPARE(f.dm.MyStatus, std::string("Online"));  // switched off in the options
        f.store.WriteSetting("alice", "CHGSTATUS", "1");
        window.SetMyStatus("Busy");
        window.tmNATimer();
        QCOMPARE(f.dm.MyStatus, std::string("Busy"));  // only an Online user goes N/A
    }

    void aRepeatedSignInThrowsTheEarlierClientOutWithoutRetry() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Fixture first;
        first.dm.UserID = "alice";
        first.dm.PassWord = "pw";
        QSignalSpy kicked(&first.dm, &TdmMain::kickedOut);
        first.dm.signIn({"127.0.0.1", server.port()});
        QTRY_VERIFY(first.dm.SignedIn);
        Fixture second;
        second.dm.UserID = "ALICE";
        second.dm.PassWord = "pw";
        second.dm.signIn({"127.0.0.1", server.port()});
        QTRY_VERIFY(second.dm.SignedIn);
        QTRY_COMPARE(kicked.count(), 1);
        QCOMPARE(kicked.first().first().toString(),
                 QStringLiteral("You have been signed out because you sign in at another location."));
        QTRY_VERIFY(!first.dm.SignedIn);
        QVERIFY(first.dm.Kicked);
        QTest::qWait(300);
        QVERIFY(!first.dm.tmLog().isActive());
    }

    void addedContactsStayAcrossRestarts() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Fixture f;
        rememberAutoSignIn(f, server.port(), "alice", "pw");
        {
            client::TfrmMain window(f.dm, f.prompter, f.sounds);
            window.FormCreate();
            QTRY_VERIFY(f.dm.SignedIn);
            QTimer::singleShot(50, [] {
                auto* dialog = qobject_cast<TfrmSelUser*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                const auto offered = dialog->tree()->findItems("bob", Qt::MatchRecursive);
                QCOMPARE(offered.size(), 1);
                QVERIFY(dialog->tree()->findItems("alice", Qt::MatchRecursive).isEmpty());  // never the own user
                offered.first()->setCheckState(0, Qt::Checked);
                dialog->accept();
            });
            window.N15Click();
            QCOMPARE(window.trees().myContactNode()->childCount(), 1);
            f.dm.signOut();
        }
        client::TfrmMain again(f.dm, f.prompter, f.sounds);
        again.FormCreate();
        QTRY_VERIFY(f.dm.SignedIn);
        QTRY_COMPARE(again.trees().myContactNode()->childCount(), 1);
        QCOMPARE(again.trees().myContactNode()->child(0)->text(0), QStringLiteral("bob"));
    }

    void aHiddenConversationMakesTheTrayBlinkUntilItIsOpened() {
        Fixture f;
        client::TfrmMain window(f.dm, f.prompter, f.sounds);
        window.conversations().OpenChat("bob");
        window.tmTrayTimer();
        QVERIFY(!window.trayBlinking());
        TfrmChat* unread = window.conversations().OpenChatWindow("carol", "carol");
        window.tmTrayTimer();
        QVERIFY(window.trayBlinking());
        window.trayDoubleClick();
        QVERIFY(unread->isVisible());
        QVERIFY(!window.trayBlinking());
        window.tmTrayTimer();
        QVERIFY(!window.trayBlinking());
    }

    void signingOutThenCancellingStaysSignedOut() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        Fixture& f = alice.f;
        client::TfrmMain& window = *alice.window;
        cancelNextDialog();
        window.N11Click();
        QVERIFY(!f.dm.SignedIn);
        QVERIFY(!f.dm.tmLog().isActive());
        QVERIFY(window.showsSignInPage());
        QCOMPARE(window.btnLogin()->text(), QStringLiteral("Click here to sign in"));
        QTest::qWait(300);
        QVERIFY(!f.dm.SignedIn);
    }
};

QTEST_MAIN(ClientWindowsTest)
#include "ClientWindowsTest.moc"
