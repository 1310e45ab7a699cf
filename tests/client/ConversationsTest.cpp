/*
 * Runs whole conversations between desktops against a real server process. Each Desktop is a
 * fixture with a started main window signed in on the server's port, and messages travel through
 * the server between them. AliceAndBob sets up the common two-user case; other cases build their
 * own server and desktops, and type() places text and emoticon pictures in a send box as a user
 * would. The checks read what each receiving window shows, its character formats, history rows,
 * stored recent contacts and prompts. Deliveries cross processes, so the receiving side is waited
 * on with QTRY macros.
 */
#include "client/windows/Conversations.h"

#include <QComboBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

#include "ClientFixture.h"
#include "ServerProcess.h"
#include "client/windows/ConversationWindow.h"
#include "client/windows/RichTextCodec.h"
#include "client/windows/ClientResources.h"
#include "client/windows/ContactTrees.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// One user's desktop: the main window signed in at start against the test's server.
struct Desktop {
    // The window is built in the initialiser list from f, which works only because f is declared
    // before window and so is built first.
    Desktop(const ServerProcess& server, const QString& user) : window(startedWindow(f, server.port(), user)) {}
    // Waits up to QTest's default timeout for the session to report signed in, processing events
    // meanwhile.
    bool signedIn() { return QTest::qWaitFor([this] { return f.session.signedIn(); }); }
    Conversations& chats() { return window->conversations(); }
    // A null window yields an empty string, so a failed lookup makes contains checks fail instead
    // of crashing.
    QString shownBy(ConversationWindow* chat) const { return chat ? chat->receiveBox()->toPlainText() : QString(); }

    Fixture f;
    // Declared after f, so it is destroyed before the fixture it uses.
    std::unique_ptr<ClientMainWindow> window;
};

// Alice and Bob, signed in on a server of their own.
struct AliceAndBob {
    AliceAndBob() {
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        // If the server does not start, neither desktop is made and signedIn reports false.
        if (!server.start()) return;
        alice.emplace(server, "alice");
        bob.emplace(server, "bob");
    }
    // alice and bob are made together, so checking alice is enough before using bob.
    bool signedIn() { return alice && alice->signedIn() && bob->signedIn(); }

    ServerProcess server;
    std::optional<Desktop> alice;
    std::optional<Desktop> bob;
};

// Inserts at the current cursor, adds an emoticon picture after the text when emoticon is not
// negative, and puts the cursor back so further typing follows on.
void type(ConversationWindow* window, const QString& text, int emoticon = -1) {
    QTextCursor cursor = window->sendBox()->textCursor();
    cursor.insertText(text);
    if (emoticon >= 0) RichTextCodec::insertPicture(cursor, emoticon);
    window->sendBox()->setTextCursor(cursor);
}

}  // namespace

class ConversationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Makes QStandardPaths use test locations, so the desktops' files stay out of the real
        // user folders.
        QStandardPaths::setTestModeEnabled(true);
        loadClientResources();
    }

    void twoUsersTalkBothWaysInTheirOwnFonts() {
        AliceAndBob pair;
        QVERIFY(pair.signedIn());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;
        // Waits until alice sees bob online as the only child of her online node.
        QTRY_COMPARE(alice.window->trees().onlineNode()->childCount(), 1);

        // Bob's balloon flag is turned on, so his side raises one for the incoming message.
        bob.f.store.setFlag(Setting::kNotifyMsg, "bob", true);
        QSignalSpy bobsBalloons(&bob.chats(), &Conversations::messageBalloon);
        QTreeWidgetItem* bobNode = alice.window->trees().onlineNode()->child(0);
        // Double-clicking bob's node is what opens the window.
        Q_EMIT bobNode->treeWidget()->itemDoubleClicked(bobNode, 0);
        ConversationWindow* toBob = alice.chats().findChatByPeer("bob");
        QVERIFY(toBob && toBob->isVisible());
        // Picks the last family offered, so the check does not depend on any named font.
        const QString family = toBob->fontBox()->itemText(toBob->fontBox()->count() - 1);
        toBob->fontBox()->setCurrentText(family);
        toBob->sizeBox()->setCurrentText("14");
        toBob->colorBox()->setCurrentText("Red");
        toBob->boldButton()->setChecked(true);
        // Worked: emoticon 5 is stored in history as /p05 after the text, and bob's window shows
        // it as an object replacement character.
        type(toBob, "Hello Bob ", 5);
        toBob->sendClicked();
        // Sending clears the box and echoes the text into alice's own window.
        QVERIFY(toBob->sendBox()->toPlainText().isEmpty());
        QVERIFY(alice.shownBy(toBob).contains("Hello Bob"));

        ConversationWindow* toAlice = nullptr;
        QTRY_VERIFY((toAlice = bob.chats().findChatByPeer("alice")));
        QTRY_VERIFY(bob.shownBy(toAlice).contains("Hello Bob " + QString(QChar::ObjectReplacementCharacter)));
        const QTextCharFormat received = formatOf(toAlice->receiveBox(), "Hello Bob");
        // Bob sees alice's family, size, colour and weight.
        QCOMPARE(received.fontFamilies().toStringList(), QStringList{family});
        QCOMPARE(received.fontPointSize(), 14.0);
        QCOMPARE(received.foreground().color(), QColor(Qt::red));
        QCOMPARE(received.fontWeight(), int(QFont::Bold));
        QCOMPARE(bobsBalloons.count(), 1);
        QCOMPARE(bobsBalloons.first().at(1).toString(), QStringLiteral("Hello Bob ......"));  // plain, not the wire text

        // Bob's reply, in italics, reaches alice's existing window instead of opening another.
        toAlice->italicButton()->setChecked(true);
        type(toAlice, "Hi Alice");
        toAlice->sendClicked();
        QTRY_VERIFY(alice.shownBy(toBob).contains("Hi Alice"));
        QVERIFY(formatOf(toBob->receiveBox(), "alice ").foreground() !=
                formatOf(toBob->receiveBox(), "bob ").foreground());  // own and other headers told apart
        QCOMPARE(alice.chats().windows().size(), std::size_t(1));
        QVERIFY(formatOf(toBob->receiveBox(), "Hi Alice").fontItalic());

        // Both sides keep both messages, with the emoticon in its text form.
        const auto aliceRows = alice.chats().history().rows("alice");
        QCOMPARE(aliceRows.size(), std::size_t(2));
        QCOMPARE(aliceRows[0].msg, QStringLiteral("Hello Bob /p05"));
        QCOMPARE(aliceRows[0].receiverId, QStringLiteral("bob"));
        QCOMPARE(aliceRows[1].senderId, QStringLiteral("bob"));
        const auto bobRows = bob.chats().history().rows("bob");
        QCOMPARE(bobRows.size(), std::size_t(2));
        QCOMPARE(bobRows[0].senderId, QStringLiteral("alice"));
        QCOMPARE(bobRows[0].msg, QStringLiteral("Hello Bob /p05"));
        QVERIFY(bob.f.session.announced().encryptMsg);  // enciphered on the wire, kept readable in the history

        // The first send makes bob a recent contact, both in the store and in the tree.
        QCOMPARE(alice.f.store.contacts("alice", "recent"), QStringList{"bob"});
        QCOMPARE(alice.window->trees().recentNode()->childCount(), 1);
        QCOMPARE(alice.window->trees().recentNode()->child(0)->text(0), QStringLiteral("bob"));
        type(toBob, "again");
        toBob->sendClicked();
        QCOMPARE(alice.window->trees().recentNode()->childCount(), 1);  // known already: only its time moves
    }

    void aConversationStartedByInviteReachesAMemberWhoWasOffline() {
        ServerProcess server;
        for (const char* user : {"alice", "bob", "carol"}) server.addUser(user, "pw");
        QVERIFY(server.start());
        Desktop alice(server, "alice");
        Desktop bob(server, "bob");
        QVERIFY(alice.signedIn() && bob.signedIn());

        // carol is not signed in when she is invited.
        ConversationWindow* team = alice.chats().openChat("bob");
        QTRY_VERIFY(team->toolbar()->isEnabled());
        chooseInNextDialog({"carol"});
        // The invite turns the window multi-user, and its id is the one bob and carol must find.
        team->toolButton("s_invite")->click();
        QCOMPARE(team->kind(), ConversationWindow::Kind::MultiUser);
        const QString id = team->multiChatId();
        type(team, "Team meeting at three");
        team->sendClicked();

        ConversationWindow* atBob = nullptr;
        QTRY_VERIFY((atBob = bob.chats().findChatByMultiChatId(id)));
        // Each member sees the other members but not itself.
        QCOMPARE(atBob->members(), (QStringList{"alice", "carol"}));
        QTRY_VERIFY(bob.shownBy(atBob).contains("Team meeting at three"));

        // carol signs in only now; the message waits for her and arrives marked offline.
        Desktop carol(server, "carol");
        QVERIFY(carol.signedIn());
        ConversationWindow* atCarol = nullptr;
        QTRY_VERIFY((atCarol = carol.chats().findChatByMultiChatId(id)));
        QCOMPARE(atCarol->members(), (QStringList{"alice", "bob"}));
        QTRY_VERIFY(carol.shownBy(atCarol).contains("Team meeting at three"));
        QVERIFY(carol.shownBy(atCarol).contains("(Offline Message)"));
        QCOMPARE(formatOf(atCarol->receiveBox(), "Team meeting").fontPointSize(), 10.0);  // stored small, shown readable

        // bob's reply goes to both while carol is signed in, so it carries no offline suffix.
        type(atBob, "See you there");
        atBob->sendClicked();
        QTRY_VERIFY(alice.shownBy(team).contains("See you there"));
        QTRY_VERIFY(carol.shownBy(atCarol).contains("See you there"));
        QVERIFY(!carol.shownBy(atCarol).contains("See you there(Offline"));

        // Worked: alice's one send writes a row per member, bob then carol, and bob's reply adds
        // the third; carol's row has a single space as receiver name.
        const auto sent = alice.chats().history().rows("alice");
        QCOMPARE(sent.size(), std::size_t(3));
        QCOMPARE(sent[0].receiverId, QStringLiteral("bob"));
        QCOMPARE(sent[1].receiverId, QStringLiteral("carol"));
        QCOMPARE(sent[1].receiverName, QStringLiteral(" "));
        // carol has the stored message first, marked offline, and bob's live reply second.
        const auto atCarolRows = carol.chats().history().rows("carol");
        QCOMPARE(atCarolRows.size(), std::size_t(2));
        QVERIFY(atCarolRows[0].offline);
        QVERIFY(!atCarolRows[1].offline);
    }

    void aBroadcastWritesOneChatPerAddresseeAndKeepsNothing() {
        ServerProcess server;
        for (const char* user : {"alice", "bob", "carol"}) server.addUser(user, "pw");
        // dave's rights end in 0, and dave stays signed out until after the broadcast.
        server.addUser("dave", "pw", {"--rights", "11111110"});
        QVERIFY(server.start());
        Desktop alice(server, "alice");
        Desktop bob(server, "bob");
        Desktop carol(server, "carol");
        QVERIFY(alice.signedIn() && bob.signedIn() && carol.signedIn());

        chooseInNextDialog({"bob", "carol"});
        // Picking two users from the send-message dialog opens a multi-user conversation rather
        // than a broadcast.
        alice.window->sendMessageTriggered();  // two users chosen: a multi-user conversation
        QCOMPARE(alice.chats().windows().size(), std::size_t(1));
        ConversationWindow* group = alice.chats().windows().front();
        QCOMPARE(group->kind(), ConversationWindow::Kind::MultiUser);
        QCOMPARE(group->members(), (QStringList{"bob", "carol"}));
        // Closed so the broadcast window below is the only one.
        group->close();

        chooseInNextDialog({"bob", "carol", "dave"});
        alice.window->broadcastTriggered();
        QCOMPARE(alice.chats().windows().size(), std::size_t(1));
        ConversationWindow* notice = alice.chats().windows().front();
        QCOMPARE(notice->kind(), ConversationWindow::Kind::Broadcast);
        type(notice, "Fire drill at noon");
        // The broadcast echoes the text once in alice's window, though it goes to three users.
        notice->sendClicked();
        QCOMPARE(alice.shownBy(notice).count("Fire drill at noon"), 1);

        // Each addressee gets it as a one-to-one chat from alice, shown once.
        for (Desktop* reader : {&bob, &carol}) {
            ConversationWindow* fromAlice = nullptr;
            QTRY_VERIFY((fromAlice = reader->chats().findChatByPeer("alice")));
            QTRY_COMPARE(reader->shownBy(fromAlice).count("Fire drill at noon"), 1);
        }
        // dave signs in after the broadcast and still receives it.
        Desktop dave(server, "dave");
        QVERIFY(dave.signedIn());
        ConversationWindow* atDave = nullptr;
        QTRY_VERIFY((atDave = dave.chats().findChatByPeer("alice")));
        QTRY_VERIFY(dave.shownBy(atDave).contains("Fire drill at noon"));
        // Alice keeps no history row and no recent contact for the broadcast.
        QVERIFY(alice.chats().history().rows("alice").empty());
        QVERIFY(alice.f.store.contacts("alice", "recent").isEmpty());

        dave.window->broadcastTriggered();  // no right 8: refused before any dialog
        QCOMPARE(dave.f.prompter.informations, QStringList{"You are not allowed to do this action."});
    }

    void sendingWhileSignedOutPutsNothingOnTheWire() {
        AliceAndBob pair;
        QVERIFY(pair.signedIn());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;
        ConversationWindow* toBob = alice.chats().openChat("bob");
        // Signing out makes the open window read-only and writes the note.
        alice.f.session.signOut();
        QVERIFY(alice.shownBy(toBob).contains("You cannot send a message because you are not signed in."));
        QVERIFY(toBob->sendBox()->isReadOnly());
        toBob->sendBox()->setPlainText("nobody hears this");
        // The text is echoed locally but nothing is sent: after half a second, bob has no window
        // and alice no history.
        toBob->sendClicked();
        QVERIFY(alice.shownBy(toBob).contains("nobody hears this"));
        QTest::qWait(500);
        QVERIFY(bob.chats().windows().empty());
        QVERIFY(alice.chats().history().rows("alice").empty());

        // The sign-in dialog opened below is cancelled, yet the windows opened before are already
        // gone.
        cancelNextDialog();
        alice.window->openSignIn();
        QVERIFY(alice.chats().windows().empty());  // signing in again starts without windows
    }

    void enterOrCtrlEnterSendsAsTheOptionSays() {
        AliceAndBob pair;
        QVERIFY(pair.signedIn());
        Desktop& alice = *pair.alice;
        Desktop& bob = *pair.bob;
        ConversationWindow* toBob = alice.chats().openChat("bob");
        QTextEdit* box = toBob->sendBox();

        // By default, Ctrl+Return adds a line and Return sends.
        QTest::keyClicks(box, "one");
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(box, "more");
        QCOMPARE(box->document()->blockCount(), 2);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(box->toPlainText().isEmpty());

        // With ENTERSEND set to 0 the keys swap: keypad Enter adds a line and Ctrl+Return sends.
        alice.f.store.writeSetting("alice", "ENTERSEND", "0");
        QTest::keyClicks(box, "two");
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClicks(box, "three");
        QCOMPARE(box->document()->blockCount(), 2);
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(box->toPlainText().isEmpty());

        // Worked: each two-line message reaches bob's history with its lines joined by CRLF.
        QTRY_COMPARE(bob.chats().history().rows("bob").size(), std::size_t(2));
        const auto rows = bob.chats().history().rows("bob");
        QCOMPARE(rows[0].msg, QStringLiteral("one\r\nmore"));
        QCOMPARE(rows[1].msg, QStringLiteral("two\r\nthree"));
    }
};

QTEST_MAIN(ConversationsTest)
#include "ConversationsTest.moc"
