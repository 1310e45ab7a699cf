/*
 * Drives the client's windows and dialogs by calling their slots instead of clicking. It covers
 * the sign-in and options dialogs, sign-in at start, presence notices, password and detail
 * changes, idle status, contacts, tray blinking and broadcasts. Tests that need a server start a
 * real server process and let startedWindow sign in from remembered settings. Others use the
 * Fixture's offline session, signed in with signInAs, and a directory built from DirectoryEntries
 * text. Modal dialogs are answered by single-shot timers armed before the call that opens them.
 * Every message box goes to the ScriptedPrompter, whose recorded lists the tests compare.
 */
#include "client/windows/ClientMainWindow.h"

#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "ClientFixture.h"
#include "DirectoryEntries.h"
#include "ServerProcess.h"
#include "client/core/ClientSession.h"
#include "client/core/LocalStore.h"
#include "client/platform/SoundPlayer.h"
#include "client/windows/ClientResources.h"
#include "client/windows/ContactTrees.h"
#include "client/windows/ConversationWindow.h"
#include "client/windows/Conversations.h"
#include "client/windows/OptionsDialog.h"
#include "client/windows/SelectUsersDialog.h"
#include "client/windows/SignInDialog.h"
#include "client/windows/UserDetailsDialog.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// Alice, alone on a server of her own, signed in by the main window at start.
struct SignedInAlice {
    // Returns false if the server fails to start, so that the caller's QVERIFY stops the test.
    // Otherwise it waits, with qWaitFor's default timeout, for the sign-in that the window starts
    // by itself.
    bool signIn() {
        server.addUser("alice", "pw");
        if (!server.start()) return false;
        window = startedWindow(f, server.port(), "alice");
        return QTest::qWaitFor([this] { return f.session.signedIn(); });
    }
    // Declared in this order so that destruction runs window, then fixture, then server. The
    // window goes before the fixture whose session, prompter and sound player it was built with.
    ServerProcess server;
    Fixture f;
    std::unique_ptr<ClientMainWindow> window;
};

// A directory of one department, Sales, with these users.
std::string salesDirectory(std::initializer_list<const char*> ids) {
    // Every user is enabled and placed in department 1, named Sales. buildDirectoryText turns the
    // entries into the text that ContactDirectory::build reads.
    std::vector<DirectoryEntry> entries;
    for (const char* id : ids) entries.push_back(enabledUser(id, "1", "Sales"));
    return buildDirectoryText(entries);
}

// The same window on a desktop that has a tray, which the offscreen platform lacks.
class WindowWithTray : public ClientMainWindow {
public:
    using ClientMainWindow::ClientMainWindow;

protected:
    // Claims a tray so that the tray paths, such as blinking and double-clicking, can run under
    // the offscreen platform.
    bool hasTray() const override { return true; }
};

}  // namespace

class ClientWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);  // folders the options create stay out of the real home
        // Loaded once, before any window is built, because the later tests compare pictures such
        // as the tab icons.
        loadClientResources();
    }

    void signInDialogChecksTheUserIdAndFillsTheDefaultPort() {
        Fixture f;
        SignInDialog dialog(nullptr, f.store, f.prompter, SignInDialog::FromButton);
        // The first check is the empty user id. It stops the sign-in before the server fields are
        // looked at.
        dialog.signInClicked();
        QCOMPARE(f.prompter.informations, QStringList{"Please enter a user name."});
        dialog.edtUserID()->setText("alice");
        dialog.signInClicked();
        QCOMPARE(f.prompter.informations.last(),
                 QStringLiteral("Please set the server address and port."));
        // The missing-address check has already filled the default port 7412 and unhidden the
        // connection group, so the user can type the server.
        QCOMPARE(dialog.edtPort()->text(), QStringLiteral("7412"));
        QVERIFY(!dialog.connectionBox()->isHidden());
        QVERIFY(dialog.result() != QDialog::Accepted);
        dialog.edtServer()->setText("127.0.0.1");
        dialog.edtPort()->setText("port");
        dialog.signInClicked();
        // A port that is not a number goes to errors, not informations, and quotes the entered
        // text.
        QCOMPARE(f.prompter.errors, QStringList{"'port' is not a valid port number."});
    }

    void theDialogRefusesAPasswordTheSignInCannotCarry() {
        Fixture f;
        SignInDialog dialog(nullptr, f.store, f.prompter, SignInDialog::FromButton);
        // Hooks the session's own password rule into the dialog, so the dialog refuses what the
        // sign-in message could not carry.
        dialog.checkPasswordsWith([&f](const QString& password) { return f.session.passwordProblem(password); });
        dialog.edtUserID()->setText("alice");
        dialog.edtServer()->setText("127.0.0.1");
        dialog.edtPort()->setText("7412");
        dialog.edtPassWd()->setText("12345678");
        // Eight characters is one more than the limit the session reports, so the dialog stays
        // open. The seven-character password below is accepted.
        dialog.signInClicked();
        QCOMPARE(f.prompter.informations,
                 QStringList{"The password is too long: at most 7 characters (7 bytes) are allowed."});
        QVERIFY(dialog.result() != QDialog::Accepted);
        dialog.edtPassWd()->setText("1234567");
        dialog.signInClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void theRememberedPasswordIsShownAfterSignOutAndFollowsChanges() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        Fixture& f = alice.f;
        // Armed before signOutTriggered, which shows the sign-in dialog modally. The timer finds
        // that dialog as the active modal widget and signs in again with the prefilled values.
        QTimer::singleShot(50, [] {
            auto* dialog = qobject_cast<SignInDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->edtUserID()->text(), QStringLiteral("alice"));
            QVERIFY(dialog->rememberPasswordBox()->isChecked());
            QCOMPARE(dialog->edtPassWd()->text(), QStringLiteral("pw"));
            dialog->signInClicked();  // as it stands: nothing stored is lost
        });
        alice.window->signOutTriggered();
        QTRY_VERIFY(f.session.signedIn());
        QCOMPARE(f.store.text(Setting::kPasswd, "alice"), QStringLiteral("pw"));

        QVERIFY(f.session.changePassword("n3w"));
        QTRY_COMPARE(f.session.password(), QStringLiteral("n3w"));
        // The remembered password follows a change the server confirmed, without any dialog being
        // involved.
        QCOMPARE(f.store.text(Setting::kPasswd, "alice"), QStringLiteral("n3w"));

        // Forgets the password, then gives the options dialog the session's current password.
        // Ticking Remember then stores n3w, not the old value.
        f.store.rememberPassword("alice", QString(), false);
        OptionsDialog options(nullptr, f.store, "alice", f.session.password());
        options.box(Setting::kRemPasswd)->setChecked(true);
        options.okClicked();
        QVERIFY(f.store.flag(Setting::kRemPasswd, "alice"));
        QCOMPARE(f.store.text(Setting::kPasswd, "alice"), QStringLiteral("n3w"));
    }

    void aChangeTheServerDoesNotConfirmIsReportedAsFailed() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        // Shortens the wait for the server's echo. The missing answer to the empty password then
        // turns into Update failed within the test.
        alice.f.session.setChangeAnswerLimit(300);
        QVERIFY(alice.f.session.changePassword(""));  // the server stores no empty password, so no echo
        QTRY_COMPARE(alice.f.prompter.errors, QStringList{"Update failed."});
        // An unconfirmed change leaves the session's password as it was.
        QCOMPARE(alice.f.session.password(), QStringLiteral("pw"));
    }

    void aPasswordIsStoredOnlyWhenItIsToBeRemembered() {
        Fixture f;
        // Auto sign-in is on while Remember password stays unticked.
        f.store.writeSetting("alice", "AUTOLOG", "1");
        {
            SignInDialog dialog(nullptr, f.store, f.prompter, SignInDialog::FromButton);
            dialog.edtUserID()->setText("alice");
            dialog.edtPassWd()->setText("secret");
            dialog.edtServer()->setText("127.0.0.1");
            dialog.edtPort()->setText("7412");
            dialog.signInClicked();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QSqlQuery rows(f.store.database());
        // No row anywhere in the settings table may hold the typed password once the dialog has
        // been accepted.
        QVERIFY(rows.exec("SELECT COUNT(*) FROM T_INI WHERE CONTENT = 'secret'") && rows.next());
        QCOMPARE(rows.value(0).toInt(), 0);
        f.store.writeSetting("", "USERID", "alice");
        SignInDialog again(nullptr, f.store, f.prompter, SignInDialog::FromButton);
        QCOMPARE(again.edtPassWd()->text(), QString());  // AUTOLOG without REMPASSWD: nothing to fill in
    }

    void optionsWithAFolderThatDoesNotExistBringBackTheDefault() {
        Fixture f;
        OptionsDialog options(nullptr, f.store, "alice", "pw");
        options.box(Setting::kPopMsg)->setChecked(false);
        options.receiveFolderEdit()->setText("/nonexistent/folder/for/kro");
        // The folder does not exist, so the dialog saves the default receive folder instead of the
        // typed path.
        options.okClicked();
        QCOMPARE(f.store.readSetting("alice", "POPMSG", "1"), QStringLiteral("0"));
        QCOMPARE(f.store.readSetting("alice", "RevDic", defaultReceiveFolder()), defaultReceiveFolder());
        // Options are saved for alice only, so bob still reads the default.
        QCOMPARE(f.store.readSetting("bob", "POPMSG", "1"), QStringLiteral("1"));
    }

    void autoLogWithARememberedPasswordSignsInAtStartWithoutAClick() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        ClientMainWindow& window = *alice.window;
        // Once signed in at start, the main window leaves the sign-in page. Only signing out is
        // then offered.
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
        ClientMainWindow& window = *started;
        QTRY_COMPARE(f.prompter.errors.size(), 1);
        QCOMPARE(f.prompter.errors.first(), QStringLiteral("Invalid Username or Password."));
        // Waits past any retry delay. A refused password must give exactly one box and no further
        // attempt.
        QTest::qWait(500);
        QCOMPARE(f.prompter.errors.size(), 1);
        QVERIFY(!f.session.signingInAgain());
        // The button stays enabled so the user can try again by hand.
        QVERIFY(window.signInButton()->isEnabled());
    }

    void aUserSeesAnotherComeAndGoWithNoticesInTheTrees() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Fixture a;
        auto alice = startedWindow(a, server.port(), "alice");
        QTRY_VERIFY(a.session.signedIn());
        std::vector<std::pair<QString, PresenceNotice>> notices;
        connect(alice.get(), &ClientMainWindow::presenceNoticed, this,
                [&notices](const QString& id, PresenceNotice notice) { notices.emplace_back(id, notice); });

        Fixture b;
        auto bob = startedWindow(b, server.port(), "bob");
        QTRY_VERIFY(b.session.signedIn());
        QTRY_COMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices.back(), std::make_pair(QStringLiteral("bob"), PresenceNotice::SignedIn));
        QCOMPARE(a.sounds.played, QStringList{"Online.wav"});
        // The online node gains bob only once his presence has reached the trees, hence the wait.
        QTRY_COMPARE(alice->trees().onlineNode()->childCount(), 1);

        bob->setOwnStatus("Busy");
        QTRY_COMPARE(alice->trees().onlineNode()->child(0)->text(0), QStringLiteral("bob(Busy)"));
        // Going Busy only relabels bob. It brings no new notice and no sound.
        QCOMPARE(notices.size(), std::size_t(1));
        bob->setOwnStatus("Invisible");
        // Going Invisible is reported to alice as a sign-out: she hears Offline.wav and bob leaves
        // the online node.
        QTRY_COMPARE(notices.size(), std::size_t(2));
        QCOMPARE(notices.back().second, PresenceNotice::SignedOut);
        QCOMPARE(a.sounds.played.last(), QStringLiteral("Offline.wav"));
        QCOMPARE(alice->trees().onlineNode()->childCount(), 0);
        bob->setOwnStatus("Online");
        QTRY_COMPARE(notices.size(), std::size_t(3));
        QCOMPARE(notices.back().second, PresenceNotice::SignedIn);
        alice->setOwnStatus("Away");
        QTest::qWait(300);
        QCOMPARE(notices.size(), std::size_t(3));  // the own status brings no notice
        QCOMPARE(alice->statusButton()->text(), QStringLiteral("alice(Away)"));
    }

    void passwordAndDetailsChangesAreConfirmedByTheServer() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("erin", "pw", {"--rights", "11111101"});
        QVERIFY(server.start());
        Fixture f;
        auto started = startedWindow(f, server.port(), "alice", "pw");
        ClientMainWindow& window = *started;
        QTRY_VERIFY(f.session.signedIn());

        client::UserDetailsDialog wrongOld(&window, f.session, f.prompter,
                                           client::UserDetailsDialog::Mode::Password);
        wrongOld.edit("oldpass")->setText("nope");
        wrongOld.edit("newpass1")->setText("n3w");
        wrongOld.edit("newpass2")->setText("n3w");
        wrongOld.okClicked();
        // A wrong old password is caught before anything is sent. The new password fields are
        // cleared for another try.
        QCOMPARE(f.prompter.errors, QStringList{"Old password does not match."});
        QVERIFY(wrongOld.edit("newpass1")->text().isEmpty());
        QVERIFY(wrongOld.result() != QDialog::Accepted);

        client::UserDetailsDialog change(&window, f.session, f.prompter,
                                         client::UserDetailsDialog::Mode::Password);
        change.edit("oldpass")->setText("pw");
        change.edit("newpass1")->setText("n3w");
        change.edit("newpass2")->setText("n3w");
        change.okClicked();
        QTRY_VERIFY(f.prompter.informations.contains("Password successfully updated."));
        QCOMPARE(f.session.password(), QStringLiteral("n3w"));

        client::UserDetailsDialog details(&window, f.session, f.prompter,
                                          client::UserDetailsDialog::Mode::OwnDetails,
                                          window.directory().find("alice"));
        details.edit("firstname")->setText("Alicia");
        // An unreadable birthday does not block the change. The first name still reaches the
        // server, and the directory shows the name the server confirmed.
        details.edit("birthday")->setText("not a date");
        details.okClicked();
        QTRY_VERIFY(f.prompter.informations.contains("Your details have been successfully updated."));
        QCOMPARE(window.directory().find("alice")->details.firstName, QStringLiteral("Alicia"));

        Fixture e;
        auto startedErin = startedWindow(e, server.port(), "erin", "pw");
        ClientMainWindow& erin = *startedErin;
        QTRY_VERIFY(e.session.signedIn());
        erin.myDetailsTriggered();
        // Erin's rights differ from the full 11111111 that alice has. The window refuses her
        // own-details action before any dialog opens.
        QCOMPARE(e.prompter.informations, QStringList{"You are not allowed to do this action."});
        // Sent past the window, straight through the session, to show that the server refuses it
        // as well.
        e.session.changeDetails({"erin", "Sneaky"});
        QTest::qWait(500);
        QCOMPARE(e.prompter.informations.size(), 1);  // the server refused it: no echo, no confirmation
    }

    void idleTimeSetsNotAvailableAndInputBringsTheStatusBack() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        Fixture& f = alice.f;
        ClientMainWindow& window = *alice.window;
        std::chrono::minutes idle{6};
        // Replaces the system idle time with a variable so that checkIdleTime can be driven
        // directly. Six minutes is enough to turn an Online user N/A.
        window.setIdleSource([&idle] { return std::chrono::milliseconds(idle); });
        window.checkIdleTime();
        QCOMPARE(f.session.ownStatus(), std::string("N/A"));
        idle = std::chrono::minutes(0);
        // Any input, shown here as zero idle time, brings back the status the user had before N/A.
        window.checkIdleTime();
        QCOMPARE(f.session.ownStatus(), std::string("Online"));
        f.store.writeSetting("alice", "CHGSTATUS", "0");
        idle = std::chrono::minutes(60);
        window.checkIdleTime();
        QCOMPARE(f.session.ownStatus(), std::string("Online"));  // switched off in the options
        f.store.writeSetting("alice", "CHGSTATUS", "1");
        window.setOwnStatus("Busy");
        window.checkIdleTime();
        QCOMPARE(f.session.ownStatus(), std::string("Busy"));  // only an Online user goes N/A
    }

    void aRepeatedSignInThrowsTheEarlierClientOutWithoutRetry() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Fixture first;
        QSignalSpy kicked(&first.session, &ClientSession::kickedOut);
        first.session.signIn("alice", "pw", {"127.0.0.1", server.port()});
        QTRY_VERIFY(first.session.signedIn());
        Fixture second;
        // The upper-case id still names alice on the server, so the first session is thrown out.
        second.session.signIn("ALICE", "pw", {"127.0.0.1", server.port()});
        QTRY_VERIFY(second.session.signedIn());
        QTRY_COMPARE(kicked.count(), 1);
        QCOMPARE(kicked.first().first().toString(),
                 QStringLiteral("You have been signed out because you sign in at another location."));
        QTRY_VERIFY(!first.session.signedIn());
        QVERIFY(first.session.kicked());
        QTest::qWait(300);
        // The kicked session must not try to sign in again, or the two clients would throw each
        // other out in turn.
        QVERIFY(!first.session.signingInAgain());
    }

    void addedContactsStayAcrossRestarts() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Fixture f;
        rememberAutoSignIn(f, server.port(), "alice", "pw");
        {
            // Scoped so that the first window is gone before a second is built on the same session
            // and store, as after a restart.
            ClientMainWindow window(f.session, f.prompter, f.sounds);
            window.startUp();
            QTRY_VERIFY(f.session.signedIn());
            // The select dialog is modal, so this timer answers it. It ticks bob, the only other
            // user offered.
            QTimer::singleShot(50, [] {
                auto* dialog = qobject_cast<SelectUsersDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                const auto offered = dialog->tree()->findItems("bob", Qt::MatchRecursive);
                QCOMPARE(offered.size(), 1);
                QVERIFY(
                    dialog->tree()->findItems("alice", Qt::MatchRecursive).isEmpty());  // never the own user
                offered.first()->setCheckState(0, Qt::Checked);
                dialog->accept();
            });
            window.addContactTriggered();
            QCOMPARE(window.trees().myContactNode()->childCount(), 1);
            // Signs out before the window is destroyed. The next window then signs in afresh from
            // the remembered settings.
            f.session.signOut();
        }
        ClientMainWindow again(f.session, f.prompter, f.sounds);
        again.startUp();
        QTRY_VERIFY(f.session.signedIn());
        // The contacts come back from the store once the new sign-in has delivered the directory,
        // hence the wait.
        QTRY_COMPARE(again.trees().myContactNode()->childCount(), 1);
        QCOMPARE(again.trees().myContactNode()->child(0)->text(0), QStringLiteral("bob"));
    }

    void aHiddenConversationMakesTheTrayBlinkUntilItIsOpened() {
        Fixture f;
        WindowWithTray window(f.session, f.prompter, f.sounds);
        window.conversations().openChat("bob");
        // A chat opened through openChat for bob leaves nothing unread, so nothing blinks.
        window.checkUnreadConversations();
        QVERIFY(!window.trayBlinking());
        // A conversation window opened for carol and never shown counts as unread. It starts the
        // tray blinking.
        ConversationWindow* unread = window.conversations().openChatWindow("carol", "carol");
        window.checkUnreadConversations();
        QVERIFY(window.trayBlinking());
        // Double-clicking the tray shows the unread window and stops the blinking. The next check
        // finds nothing unread left.
        window.trayDoubleClick();
        QVERIFY(unread->isVisible());
        QVERIFY(!window.trayBlinking());
        window.checkUnreadConversations();
        QVERIFY(!window.trayBlinking());
    }

    void withoutATrayNothingDisappears() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Fixture f;
        auto started = startedWindow(f, server.port(), "alice");
        ClientMainWindow& window = *started;
        window.show();
        QTRY_VERIFY(f.session.signedIn());
        // Both ways of putting the window away are tried from a restored window. With no tray,
        // hiding would leave nothing to bring the window back, so each way must only minimize.
        for (const auto& putAway : std::vector<std::function<void()>>{[&] { window.close(); },
                                                                       [&] { window.closeTriggered(); }}) {
            window.showNormal();
            putAway();
            QVERIFY(window.isVisible());
            QVERIFY(window.isMinimized());
        }
        // The Exit action stays available as the way to really quit.
        QVERIFY(window.action("s_exit"));

        ConversationWindow* unread = window.conversations().openChatWindow("carol", "carol");
        window.checkUnreadConversations();
        // Without a tray, an unread conversation is shown minimized instead of being signalled by
        // blinking.
        QVERIFY(unread->isVisible() && unread->isMinimized());
        QVERIFY(!window.trayBlinking());

        Fixture second;
        second.session.signIn("alice", "pw", {"127.0.0.1", server.port()});
        // Without a tray the kick-out is shown as an information box, and the window returns to
        // the sign-in page.
        QTRY_COMPARE(f.prompter.informations,
                     QStringList{"You have been signed out because you sign in at another location."});
        QVERIFY(window.showsSignInPage());
    }

    void aDepartmentBroadcastNeedsTheBroadcastRight() {
        Fixture f;
        // Signed in offline with rights other than the full 11111111, so the broadcast is refused
        // below.
        f.session.signInAs("alice", "11111110");
        ClientMainWindow window(f.session, f.prompter, f.sounds);
        window.directory().build(salesDirectory({"alice", "bob", "carol"}));
        window.trees().buildTrees("alice", {}, {});
        // Department nodes are looked up by department id, here 1 for Sales.
        QTreeWidgetItem* sales = window.trees().departmentNode("1");
        QVERIFY(sales);
        window.departmentBroadcastTriggered(sales);
        QCOMPARE(f.prompter.informations, QStringList{"You are not allowed to do this action."});
        QVERIFY(window.conversations().windows().empty());
        f.session.setRights("11111111");
        window.departmentBroadcastTriggered(sales);
        // With full rights the broadcast opens one conversation window for the department.
        QCOMPARE(window.conversations().windows().size(), std::size_t(1));
    }

    void sortingByPresenceShowsTheDirectoryTabAndPicturesFollowTheSession() {
        Fixture f;
        ClientMainWindow window(f.session, f.prompter, f.sounds);
        window.directory().build(salesDirectory({"alice", "bob"}));
        window.trees().buildTrees("alice", {}, {});
        auto* tabs = window.findChild<QTabWidget*>();
        QVERIFY(tabs);
        // QIcon has no equality operator, so icons are compared through their 16x16 images.
        const auto pictureKey = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
        const QImage offlineTab = pictureKey(tabs->tabIcon(0));
        window.sortByPresenceTriggered();
        // Sorting by presence switches to the second tab.
        QCOMPARE(tabs->currentIndex(), 1);
        f.session.signInAs("alice");
        QVERIFY(!tabs->tabIcon(0).isNull() && !tabs->tabIcon(1).isNull());
        // Signing in changes the first tab's picture. The two tabs then show different pictures.
        QVERIFY(pictureKey(tabs->tabIcon(0)) != offlineTab);
        QVERIFY(pictureKey(tabs->tabIcon(0)) != pictureKey(tabs->tabIcon(1)));
        QVERIFY(!window.trees().myContactNode()->icon(0).isNull());
    }

    void theSelectDialogShowsPresenceAndTakesWholeDepartments() {
        ContactDirectory directory;
        directory.build(buildDirectoryText(std::vector<DirectoryEntry>{
            enabledUser("alice", "1", "Sales"), enabledUser("bob", "1", "Sales"), enabledUser("carol", "1", "Sales"),
            enabledUser("dave", "2", "Support"), enabledUser("erin", "2", "Support")}));
        // The online list gives one user per line, as id, tab, status.
        directory.applyOnlineList("bob\tBusy\r\n");
        SelectUsersDialog dialog(nullptr, directory, "alice", {"carol"});
        const auto sales = dialog.tree()->findItems("Sales", Qt::MatchExactly);
        const auto support = dialog.tree()->findItems("Support", Qt::MatchExactly);
        QCOMPARE(sales.size(), 1);
        QCOMPARE(support.size(), 1);
        // Sales keeps only bob: alice is the own user and carol was chosen already. Bob is
        // labelled with his status.
        QCOMPARE(sales.first()->childCount(), 1);  // neither the own user nor one chosen already
        QCOMPARE(sales.first()->child(0)->text(0), QStringLiteral("bob(Busy)"));
        QVERIFY(!sales.first()->child(0)->icon(0).isNull());
        support.first()->setCheckState(0, Qt::Checked);
        // Ticking a department ticks all its users, so both Support members are returned.
        QCOMPARE(dialog.checkedUsers(), (QStringList{"dave", "erin"}));
    }

    void anotherUsersDetailsLookLikeText() {
        Fixture f;
        ContactDirectory directory;
        directory.build(salesDirectory({"alice", "bob"}));
        const QString longAddress = "margaret.wellington-smithson@very-long-company-domain.example.com";
        directory.find("bob")->details.email = longAddress;
        UserDetailsDialog details(nullptr, f.session, f.prompter, UserDetailsDialog::Mode::OtherDetails,
                                  directory.find("bob"));
        // The long address is shown from its start, with the whole text in the tooltip.
        QCOMPARE(details.edit("email")->cursorPosition(), 0);  // shown from its start
        QCOMPARE(details.edit("email")->toolTip(), longAddress);
        for (const char* field : {"userlog", "dept", "firstname", "gender", "email", "birthday"}) {
            QLineEdit* line = details.edit(field);
            // Every field of another user's details is read-only, frameless and unfocusable, so it
            // reads like plain text.
            QVERIFY2(line->isReadOnly() && !line->hasFrame() && line->focusPolicy() == Qt::NoFocus, field);
        }
        UserDetailsDialog own(nullptr, f.session, f.prompter, UserDetailsDialog::Mode::OwnDetails,
                              directory.find("alice"));
        QVERIFY(own.edit("firstname")->hasFrame() && !own.edit("firstname")->isReadOnly());
        // In one's own details the name can be edited, but the user id keeps the text look.
        QVERIFY(!own.edit("userlog")->hasFrame());
    }

    void signingOutThenCancellingStaysSignedOut() {
        SignedInAlice alice;
        QVERIFY(alice.signIn());
        Fixture& f = alice.f;
        ClientMainWindow& window = *alice.window;
        // Armed before signing out, so the sign-in dialog that signOutTriggered shows gets
        // cancelled.
        cancelNextDialog();
        window.signOutTriggered();
        QVERIFY(!f.session.signedIn());
        QVERIFY(!f.session.signingInAgain());
        QVERIFY(window.showsSignInPage());
        QCOMPARE(window.signInButton()->text(), QStringLiteral("Click here to sign in"));
        // Waits to show that cancelling starts no sign-in later.
        QTest::qWait(300);
        QVERIFY(!f.session.signedIn());
    }
};

// The windows and dialogs need a full widget application.
QTEST_MAIN(ClientWindowsTest)
#include "ClientWindowsTest.moc"
