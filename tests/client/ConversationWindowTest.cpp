/*
 * Exercises ConversationWindow and the Conversations manager with no server behind them. Each case
 * builds a Desk, then either feeds received chats or call records into Conversations or drives a
 * window's buttons directly. It then reads the window's widgets, the history rows and the
 * fixture's prompter, sound and setting fakes. Windows are reached only through Conversations
 * lookups (by peer, by multi-chat id or through the window list), so every check also covers how
 * the manager files its windows. Several steps hang on timers inside the window, so QTRY macros
 * wait for them instead of checking at once.
 */
#include "client/windows/ConversationWindow.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTextBlock>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "ClientFixture.h"
#include "DirectoryEntries.h"
#include "client/core/ChatTexts.h"
#include "client/core/TuningChoice.h"
#include "client/windows/Conversations.h"
#include "client/windows/OverflowToolRow.h"
#include "client/windows/SelectUsersDialog.h"
#include "client/windows/VideoDisplay.h"
#include "client/windows/ClientResources.h"
#include "client/core/ContactDirectory.h"
#include "protocol/UdpRecords.h"
#include "protocol/WireTexts.h"
#include "protocol/qt/QtBytes.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// One client without a server: alice, as far as the windows know, with a directory of five users.
struct Desk {
    // Signing in and straight out leaves the session knowing alice as its user while signed out,
    // which is the default; passing true keeps alice signed in for cases that send, invite or
    // call.
    explicit Desk(bool signedIn = false) {
        std::vector<DirectoryEntry> entries;
        for (const char* id : {"alice", "bob", "carol", "dave", "erin"}) entries.push_back(enabledUser(id, "1", "Sales"));
        directory.build(buildDirectoryText(entries));
        f.session.signInAs("alice");
        if (!signedIn) f.session.signOut();
    }
    Fixture f;
    ContactDirectory directory;
    QWidget owner;
    // Declared after f, directory and owner because members are built in declaration order, and
    // this one takes references to all three.
    Conversations chats{f.session, directory, f.prompter, f.sounds, &owner};
};

// Builds a one-to-one chat from sender to alice, with the sender's id also used as its name and a
// red, 20-point, bold font choice; offline makes it show as an offline message.
ReceivedChat chatFrom(const char* sender, const QString& text, const char* sendTime = "2026-12-13 10:11:12",
                      bool offline = false) {
    return {sender, sender, "alice", "alice", {"clRed", "Courier", 20, true, false, false}, sendTime, offline, text};
}

// Builds a multi-user chat in the conversation named by id; memberList is a CRLF-separated list of
// members as the sender sees them, and the font is black 10-point Arial.
ReceivedMultChat multChatFrom(const char* sender, const QString& memberList, const QString& text,
                              const char* id = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}") {
    return {id, sender, sender, {"clBlack", "Arial", 10}, "2026-12-13 10:11:12", false, memberList, text};
}

// Reads the caption column of each top-level row of the member tree in display order, so checks
// can compare both names and their ordering.
QStringList memberCaptions(const ConversationWindow* window) {
    QStringList captions;
    for (int i = 0; i < window->memberTree()->topLevelItemCount(); ++i) {
        captions << window->memberTree()->topLevelItem(i)->text(0);
    }
    return captions;
}

}  // namespace

class ChatFrmTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Points D-Bus at a socket that does not exist, so no session bus can be reached; the
        // screen capture case relies on that to get its no-portal message.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kro-test-bus");
        loadClientResources();
    }

    void aChatFromAMemberOfAMultiUserConversationOpensAOneToOneWindow() {
        Desk desk;
        // bob's multi-user message opens a multi-user window, and the one-to-one chat that follows
        // must not land in it.
        desk.chats.deliverMultChat(multChatFrom("bob", "alice\r\ncarol\r\n", "to all"));
        desk.chats.deliverChat(chatFrom("bob", "just you"));
        // Two windows: the multi-user one and a new one-to-one window for bob.
        QCOMPARE(desk.chats.windows().size(), std::size_t(2));
        ConversationWindow* oneToOne = desk.chats.findChatByPeer("bob");
        QVERIFY(oneToOne);
        QCOMPARE(oneToOne->kind(), ConversationWindow::Kind::OneToOne);
        QVERIFY(oneToOne->receiveBox()->toPlainText().contains("just you"));
        QVERIFY(!oneToOne->receiveBox()->toPlainText().contains("to all"));
        QCOMPARE(oneToOne->windowTitle(), QStringLiteral("Conversation--bob"));
    }

    void aMultChatKeepsTheMembersOfTheWindowItOpened() {
        Desk desk;
        // The list names alice twice and leaves out the sender; the window keeps bob and carol,
        // dropping the own id and the repeat.
        desk.chats.deliverMultChat(multChatFrom("bob", "alice\r\ncarol\r\nalice\r\n", "first"));
        ConversationWindow* window = desk.chats.findChatByMultiChatId("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        QVERIFY(window);
        QCOMPARE(window->members(), (QStringList{"bob", "carol"}));
        // With two other members, the title lists alice and both names in full.
        QCOMPARE(window->windowTitle(), QStringLiteral("Conversation--alice,bob,carol"));
        // A later message in the same conversation with a different member list reaches the same
        // window but leaves its members as they were.
        desk.chats.deliverMultChat(multChatFrom("carol", "alice\r\nbob\r\ndave\r\nerin\r\n", "second"));
        QCOMPARE(desk.chats.windows().size(), std::size_t(1));
        QCOMPARE(window->members(), (QStringList{"bob", "carol"}));
        QVERIFY(window->receiveBox()->toPlainText().contains("second"));
        // Each delivered message adds one row under alice; the second row has carol as sender and
        // alice as receiver, though it came through a group.
        const auto rows = desk.chats.history().rows("alice");
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[1].senderId, QStringLiteral("carol"));
        QCOMPARE(rows[1].receiverId, QStringLiteral("alice"));
    }

    void anOfflineMessageIsPlainAndBlackWhateverItsSenderChose() {
        Desk desk;
        // Worked: the offline header shows the date in month-day-year order and a 12-hour time
        // followed by the offline suffix, while the live header shows only the time.
        desk.chats.deliverChat(chatFrom("bob", "while you were away", "2026-12-01 15:04:05", true));
        desk.chats.deliverChat(chatFrom("bob", "and now live", "2026-12-01 15:05:00", false));
        const ConversationWindow* window = desk.chats.findChatByPeer("bob");
        const QString shown = window->receiveBox()->toPlainText();
        QVERIFY2(shown.contains("bob 12-01-26 03:04:05 PM(Offline Message)"), qPrintable(shown));
        QVERIFY2(shown.contains("bob 03:05:00 PM"), qPrintable(shown));
        const QTextCharFormat stored = formatOf(window->receiveBox(), "while you were away");
        QVERIFY(QFontDatabase::hasFamily(stored.fontFamilies().toStringList().value(0)));  // Arial or its stand-in
        QCOMPARE(stored.fontPointSize(), 10.0);  // the stored 8 points, shown readable
        // The offline body ignores the red, bold choice that chatFrom sends, while the live body
        // below keeps it.
        QCOMPARE(stored.foreground().color(), QColor(Qt::black));
        QVERIFY(stored.fontWeight() != QFont::Bold);
        const QTextCharFormat live = formatOf(window->receiveBox(), "and now live");
        QVERIFY(QFontDatabase::hasFamily(live.fontFamilies().toStringList().value(0)));
        QCOMPARE(live.fontPointSize(), 20.0);
        QCOMPARE(live.foreground().color(), QColor(Qt::red));
        QCOMPARE(live.fontWeight(), int(QFont::Bold));
        // The history still marks the first message as offline.
        QVERIFY(desk.chats.history().rows("alice")[0].offline);
    }

    void aSendTimeThatCannotBeReadShowsWhenTheMessageArrived() {
        Desk desk;
        // The arrival time is bracketed by two clock readings, since the clock may move on during
        // delivery.
        const QDateTime before = QDateTime::currentDateTime();
        // This send time is not in the year-month-day form the other messages use, so it cannot be
        // read and the arrival time is used instead.
        desk.chats.deliverChat(chatFrom("bob", "hello", "13/12/2026 10:11"));
        const QDateTime after = QDateTime::currentDateTime();
        const QString shown = desk.chats.findChatByPeer("bob")->receiveBox()->toPlainText();
        QVERIFY2(shown.contains("bob " + ChatTexts::headerTime(before)) ||
                     shown.contains("bob " + ChatTexts::headerTime(after)),
                 qPrintable(shown));
        // The history row also gets the arrival time, in wire form, rather than the unreadable
        // text.
        const QString recorded = desk.chats.history().rows("alice")[0].sendTime;
        QVERIFY(recorded == ChatTexts::wireTime(before) || recorded == ChatTexts::wireTime(after));
    }

    void popUpAndBalloonFollowTheOptions() {
        // Each row pairs the POPMSG and NOTIFYMSG settings with whether bob's window ends up
        // visible and how many balloons are raised.
        const struct {
            const char* popMsg;
            const char* notifyMsg;
            bool shown;
            int balloons;
        } cases[] = {{"1", "1", true, 1}, {"0", "1", false, 1}, {"1", "0", true, 0}, {"0", "0", false, 0}};
        for (const auto& c : cases) {
            // A new Desk for each row, so windows and settings from one row do not carry over to
            // the next.
            Desk desk;
            desk.f.store.writeSetting("alice", "POPMSG", c.popMsg);
            desk.f.store.writeSetting("alice", "NOTIFYMSG", c.notifyMsg);
            QSignalSpy balloons(&desk.chats, &Conversations::messageBalloon);
            desk.chats.deliverChat(chatFrom("bob", "Hello there, Alice"));
            // The second message goes to the window already open, so it adds no balloon.
            desk.chats.deliverChat(chatFrom("bob", "a second one opens nothing"));
            QCOMPARE(desk.chats.findChatByPeer("bob")->isVisible(), c.shown);
            QCOMPARE(balloons.count(), c.balloons);
            if (c.balloons) {
                QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("bob says:"));
                // Worked: the balloon shows the first ten characters of "Hello there, Alice", that
                // is "Hello ther", followed by six dots.
                QCOMPARE(balloons.first().at(1).toString(), QStringLiteral("Hello ther......"));
            }
        }
    }

    void aWaitingMessageCallsForAttentionUntilTheWindowIsInFront() {
        Desk desk;
        desk.f.store.writeSetting("alice", "POPMSG", "0");  // waits in the tray, not in front
        desk.chats.deliverChat(chatFrom("bob", "hello"));
        ConversationWindow* window = desk.chats.findChatByPeer("bob");
        // tmNotify runs while the message waits unseen in a hidden window.
        QVERIFY(window->tmNotify()->isActive());
        // The first firing of the timer plays the sound once.
        QTRY_COMPARE(desk.f.sounds.played, QStringList{"Sent.wav"});
        // Waiting 300 ms brings no second sound.
        QTest::qWait(300);
        QCOMPARE(desk.f.sounds.played.size(), 1);  // then only every 51 ticks
        window->show();
        window->activateWindow();
        // Showing and activating the window stops the timer; QTRY waits because activation goes
        // through the event loop.
        QTRY_VERIFY(!window->tmNotify()->isActive());
    }

    void membersShowPresenceAndCounts() {
        Desk desk;
        // Only alice has a status; bob has none yet and counts as unreachable, giving 1 of 2.
        desk.directory.setUserStatus("alice", "Online");
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        QCOMPARE(window->memberLabel()->text(), QStringLiteral("Userlist(1/2)"));
        QCOMPARE(memberCaptions(window), (QStringList{"alice", "bob"}));
        // The directory is changed first and Conversations is then handed the entry, since the
        // window updates from that call. Worked: Busy shows as a suffix but still counts as
        // reachable, so 2 of 2.
        desk.directory.setUserStatus("bob", "Busy");
        desk.chats.setUserStatus(*desk.directory.find("bob"));
        QCOMPARE(memberCaptions(window), (QStringList{"alice", "bob(Busy)"}));
        QCOMPARE(window->memberLabel()->text(), QStringLiteral("Userlist(2/2)"));
        // Invisible adds no suffix yet counts as unreachable, and it moves alice below bob.
        desk.directory.setUserStatus("alice", "Invisible");
        desk.chats.setUserStatus(*desk.directory.find("alice"));
        QCOMPARE(memberCaptions(window), (QStringList{"bob(Busy)", "alice"}));  // reachable users first
        QCOMPARE(window->memberLabel()->text(), QStringLiteral("Userlist(1/2)"));
    }

    void aSignedOutPeerIsToldOfBeforeSending() {
        Desk desk(true);
        desk.directory.setUserStatus("alice", "Online");
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        // bob has no status yet, so alice is told the message will wait for his next sign-in.
        QVERIFY(!window->deliverLaterNote()->isHidden());
        QCOMPARE(window->deliverLaterNote()->text(),
                 QStringLiteral("Not signed in: the message will be delivered at the next sign-in."));
        // Away is enough for the note to go.
        desk.directory.setUserStatus("bob", "Away");
        desk.chats.setUserStatus(*desk.directory.find("bob"));
        QVERIFY(window->deliverLaterNote()->isHidden());
        // The broadcast window does not show the note, although carol and dave have no status.
        ConversationWindow* broadcast = desk.chats.openBroadcast({"carol", "dave"});
        QVERIFY(broadcast->deliverLaterNote()->isHidden());
    }

    void everyNamedColourIsOffered() {
        Desk desk;
        ConversationWindow* window = desk.chats.openChat("bob");
        for (const char* name : {"Black", "White", "MoneyGreen", "SkyBlue", "Cream", "MedGray"}) {
            QVERIFY2(window->colorBox()->findText(name) >= 0, name);
        }
    }

    void invitingTurnsAOneToOneWindowIntoAMultiUserOne() {
        Desk desk(true);
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        // carol and dave are the users picked in the dialog that the invite opens, and they become
        // members.
        chooseInNextDialog({"carol", "dave"});
        window->inviteClicked();
        QCOMPARE(window->kind(), ConversationWindow::Kind::MultiUser);
        // The new conversation gets an id in GUID text form, and the window stops being bob's
        // one-to-one window, so findChatByPeer no longer returns it.
        QVERIFY(isGuidText(window->multiChatId().toStdString()));
        QVERIFY(window->peerId().isEmpty());
        QCOMPARE(window->members(), (QStringList{"bob", "carol", "dave"}));
        // Worked: with three other members, the title shows alice and the first two names, then
        // three dots.
        QCOMPARE(window->windowTitle(), QStringLiteral("Conversation--alice,bob,carol..."));
        QVERIFY(!desk.chats.findChatByPeer("bob"));
        const QString id = window->multiChatId();
        // A second invite adds erin to the same conversation, which gives four members with the id
        // unchanged.
        chooseInNextDialog({"erin"});
        window->inviteClicked();
        QCOMPARE(window->multiChatId(), id);  // still the same conversation
        QCOMPARE(window->members().size(), 4);
    }

    void inviteNeedsItsRightAndASignedInUser() {
        Desk desk(true);
        // Differs from the all-ones rights only in its fifth character, and that alone refuses the
        // invite with a prompt.
        desk.f.session.setRights("11110111");
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        window->inviteClicked();
        QCOMPARE(desk.f.prompter.informations, QStringList{"You are not allowed to do this action."});
        desk.f.session.setRights("11111111");
        // The rights are restored, but signing out makes the invite do nothing: no prompt is added
        // and the window stays one-to-one.
        desk.f.session.signOut();
        window->inviteClicked();  // nothing at all while signed out: no dialog waits here
        QCOMPARE(desk.f.prompter.informations.size(), 1);
        QCOMPARE(window->kind(), ConversationWindow::Kind::OneToOne);
    }

    void sendingWhileSignedOutKeepsNothingAndSaysWhy() {
        Desk desk;
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        window->sendBox()->setPlainText("unsent /p01 words");
        // The default Desk is signed out, so the text is echoed into the receive box with the
        // reason, the send box is cleared and no history row is written.
        window->sendClicked();
        const QString shown = window->receiveBox()->toPlainText();
        QVERIFY2(shown.contains("You cannot send this message because you are not signed in."), qPrintable(shown));
        QVERIFY(shown.contains("unsent"));
        QVERIFY(window->sendBox()->toPlainText().isEmpty());
        QVERIFY(desk.chats.history().rows("alice").empty());
    }

    void aMessageOverTheLimitIsRefusedAndKept() {
        Desk desk(true);
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        // One character over kMaxSendLength; the counter already shows the overrun before sending.
        window->sendBox()->setPlainText(QString(ChatTexts::kMaxSendLength + 1, QLatin1Char('x')));
        QCOMPARE(window->lengthCounter()->text(), QStringLiteral("1025/1024"));
        // Refused with a prompt giving both counts, and the text stays in the box so it can be
        // shortened.
        window->sendClicked();
        QCOMPARE(desk.f.prompter.informations,
                 QStringList{"The message has 1025 characters; at most 1024 can be sent. Please shorten it."});
        QCOMPARE(window->sendBox()->toPlainText().size(), ChatTexts::kMaxSendLength + 1);
        QVERIFY(desk.chats.history().rows("alice").empty());
    }

    void theSendButtonFollowsTheTextAndTheSignIn() {
        Desk desk(true);
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        // The send box is empty, so the button starts disabled even though alice is signed in.
        QVERIFY(!window->sendButton()->isEnabled());
        window->sendBox()->setPlainText("x");
        QVERIFY(window->sendButton()->isEnabled());
        // Going signed out disables the button, makes the box read-only and writes a note; signing
        // back in restores both, since the typed x is still there.
        window->setSignedIn(false);
        QVERIFY(!window->sendButton()->isEnabled());
        QVERIFY(window->sendBox()->isReadOnly());
        QVERIFY(window->receiveBox()->toPlainText().contains("You cannot send a message because you are not signed in."));
        window->setSignedIn(true);
        QVERIFY(window->sendButton()->isEnabled());
        QVERIFY(!window->sendBox()->isReadOnly());
    }

    void theToolbarWakesAfterAMomentAndChecksRights() {
        Desk desk(true);
        // This rights string refuses the file and video buttons pressed below.
        desk.f.session.setRights("10011111");
        ConversationWindow* window = desk.chats.openChatWindow("bob", "bob");
        // The toolbar starts disabled and enables itself after a delay, hence the QTRY.
        QVERIFY(!window->toolbar()->isEnabled());
        QTRY_VERIFY(window->toolbar()->isEnabled());
        window->toolButton("s_sendfile")->click();
        window->toolButton("s_video")->click();
        window->toolButton("s_capscreen")->click();  // no screen to read here, and no portal to ask
        // QTRY waits until all three prompts are present, in this order.
        QTRY_COMPARE(desk.f.prompter.informations,
                     (QStringList{"You are not allowed to do this action.", "You are not allowed to do this action.",
                                  "The screen of this desktop cannot be captured: it allows no direct reading of the "
                                  "screen and offers no screenshot portal."}));
        // Broadcast windows have no toolbar and a fixed title.
        ConversationWindow* broadcast = desk.chats.openBroadcast({"bob", "carol"});
        QVERIFY(broadcast->toolbar()->isHidden());
        QCOMPARE(broadcast->windowTitle(), QStringLiteral("Broadcast"));
    }

    // The side panel follows the call: an invitation asks, Decline and closing the window answer,
    // Start Talking rings on the voice page until Stop.
    void theCallPagesFollowTheCall() {
        Desk desk(true);
        // Bound first so the session has a UDP port for the calls below.
        QVERIFY(desk.f.session.bindUdpPort());
        QSignalSpy balloons(&desk.chats, &Conversations::messageBalloon);
        // Builds an audio-video invitation from bob and emits it as if the server had relayed it
        // to the session; each call gets its own id.
        const auto invite = [&desk](const char* callId) {
            AvInviteRec record;
            record.callId = callId;
            record.senderId = "bob";
            record.senderName = "Bob";
            record.receiverId = "alice";
            record.receiverName = "alice";
            const Buffer datagram = buildAvInvite(record);
            Q_EMIT desk.f.session.callRecordRelayed(
                toByteArray(datagram));
        };
        invite("{00000000-0000-0000-0000-000000000001}");
        ConversationWindow* window = desk.chats.findChatByPeer("bob");
        // The invitation opens bob's window in front and switches the side panel to page 1.
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->sidePage(), 1);
        // Start Talking is disabled while an invitation is pending.
        QVERIFY(!window->toolButton("s_audio")->defaultAction()->isEnabled());  // also in the » menu
        QCOMPARE(window->invitationLabel()->text(), QStringLiteral("Bob would like to have a voice conversation with you."));
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("Voice Invitation"));
        // Declining returns to page 0 and leaves bob with no call.
        window->declineButton()->click();
        QCOMPARE(window->sidePage(), 0);
        QCOMPARE(desk.chats.calls().state("bob"), CallState::Idle);

        // A second invitation with a new id; this time the window is closed instead of declined.
        invite("{00000000-0000-0000-0000-000000000002}");
        QCOMPARE(window->sidePage(), 1);
        window->close();
        QCOMPARE(desk.chats.calls().state("bob"), CallState::Idle);  // closing declined

        // openChat makes a new window after the close, and its toolbar must wake before the audio
        // button is used.
        ConversationWindow* again = desk.chats.openChat("bob");
        QTRY_VERIFY(again->toolbar()->isEnabled());
        // Page 2 is the voice page; both call buttons stay disabled while bob is being called.
        again->audioClicked();
        QCOMPARE(again->sidePage(), 2);
        QCOMPARE(again->voiceLabel()->text(), QStringLiteral("Calling, waiting for an answer..."));
        QVERIFY(!again->toolButton("s_audio")->isEnabled());
        QVERIFY(!again->toolButton("s_video")->isEnabled());
        QCOMPARE(desk.chats.calls().state("bob"), CallState::Inviting);
        // Hanging up restores page 0 and the audio button, and writes an end line in the receive
        // box.
        again->hangUpButton()->click();
        QCOMPARE(again->sidePage(), 0);
        QVERIFY(again->toolButton("s_audio")->isEnabled());
        QVERIFY(again->receiveBox()->toPlainText().contains("Voice conversation has ended."));
    }

    void theVideoPageRingsThenShowsThePeerAtItsSize() {
        Desk desk(true);
        QVERIFY(desk.f.session.bindUdpPort());
        ConversationWindow* window = desk.chats.openChat("bob");
        // Page 3 is the video page, and the call is set to video media.
        window->videoClicked();
        QCOMPARE(window->sidePage(), 3);
        QCOMPARE(desk.chats.calls().media("bob"), CallMedia::Video);
        QImage cif(352, 288, QImage::Format_RGB32);
        cif.fill(Qt::darkGreen);
        // The peer picture keeps some width even before any frame arrives.
        QVERIFY(window->peerPicture()->minimumWidth() >= 160);
        window->showPeerPicture(cif);
        // The peer picture's size hint follows the frame, while the own picture is fixed at 80 by
        // 60 whatever frame it gets.
        QCOMPARE(window->peerPicture()->sizeHint(), QSize(352, 288));
        window->showOwnPicture(cif);
        QCOMPARE(window->ownPicture()->size(), QSize(80, 60));
        window->videoHangUpButton()->click();
        QCOMPARE(window->sidePage(), 0);
        // Hanging up clears the peer picture.
        QVERIFY(window->peerPicture()->picture().isNull());
        QVERIFY(window->receiveBox()->toPlainText().contains("Video conversation has ended."));
    }

    // The wizard's volumes hold for the call and show on its sliders.
    void aCallTakesTheTunedVolumes() {
        Desk desk(true);
        QVERIFY(desk.f.session.bindUdpPort());
        TuningChoice choice;
        choice.microphoneVolume = 30000;
        choice.speakerVolume = 12000;
        // Saved to the store before the window opens; the call picks the volumes up when audio
        // starts.
        choice.save(desk.f.store);
        ConversationWindow* window = desk.chats.openChat("bob");
        window->audioClicked();
        // The speaker volume reaches the call itself, and both sliders show the saved values.
        QCOMPARE(desk.chats.calls().speakerVolume(), 12000);
        QCOMPARE(window->speakerSlider()->value(), 12000);
        QCOMPARE(window->microphoneSlider()->value(), 30000);
        // Hung up so no call stays open when the Desk goes away.
        window->hangUpClicked();
    }

    void startTalkingNeedsTheRight() {
        Desk desk(true);
        desk.f.session.bindUdpPort();
        // With the first character set to 0, Start Talking is refused and the side panel stays on
        // page 0.
        desk.f.session.setRights("01111111");
        ConversationWindow* window = desk.chats.openChat("bob");
        window->audioClicked();
        QCOMPARE(desk.f.prompter.informations, QStringList{"You are not allowed to do this action."});
        QCOMPARE(window->sidePage(), 0);
    }

    void theHistoryButtonOpensOneWindowFilteredToThePeer() {
        Desk desk(true);
        // Two chats from different peers; the history window opened from bob's window lists only
        // bob's row.
        desk.chats.deliverChat(chatFrom("bob", "hello"));
        desk.chats.deliverChat(chatFrom("carol", "hi"));
        desk.chats.findChatByPeer("bob")->historyTriggered();
        HistoryWindow* history = desk.chats.historyWindow();
        QVERIFY(history && history->isVisible());
        QCOMPARE(history->grid()->model()->rowCount(), 1);
        // Opening from carol's window reuses the same history window instead of making another.
        desk.chats.findChatByPeer("carol")->historyTriggered();
        QCOMPARE(desk.chats.historyWindow(), history);
    }

    // What does not fit the window's width is offered in the menu at the tool row's end.
    void toolButtonsThatDoNotFitAreInTheRowsMenu() {
        Desk desk(true);
        desk.chats.deliverChat(chatFrom("bob", "hello"));
        ConversationWindow* window = desk.chats.findChatByPeer("bob");
        // The cast fails unless the toolbar really is an OverflowToolRow.
        auto* row = qobject_cast<OverflowToolRow*>(window->toolbar());
        QVERIFY(row);
        QTRY_VERIFY(row->isEnabled());
        // Wide enough for every button, so the more button is hidden.
        row->resize(2000, row->height());
        QVERIFY(row->moreButton()->isHidden());
        QVERIFY(!window->toolButton("s_history")->isHidden());
        // At 200 pixels the leading invite button still fits but history does not; history is
        // offered last in the menu, and triggering that action opens the history window as the
        // button would.
        row->resize(200, row->height());
        QVERIFY(!row->moreButton()->isHidden());
        QVERIFY(!window->toolButton("s_invite")->isHidden());
        QVERIFY(window->toolButton("s_history")->isHidden());
        const QList<QAction*> offered = row->moreButton()->menu()->actions();
        QCOMPARE(offered.last()->text(), QStringLiteral("History"));
        offered.last()->trigger();
        QVERIFY(desk.chats.historyWindow() && desk.chats.historyWindow()->isVisible());
    }

    void aClosedWindowLeavesTheList() {
        Desk desk;
        ConversationWindow* window = desk.chats.openChat("bob");
        QVERIFY(window->isVisible());
        QPointer<ConversationWindow> watched(window);
        // Closing removes the window from the list at once, while the object itself is deleted
        // later, which the QPointer shows.
        window->close();
        QVERIFY(desk.chats.windows().empty());
        QVERIFY(!desk.chats.findChatByPeer("bob"));
        QTRY_VERIFY(!watched);
        // Opening again makes a new window, and a second openChat returns that same one instead of
        // a duplicate.
        QVERIFY(desk.chats.openChat("bob") != nullptr);
        QCOMPARE(desk.chats.openChat("bob"), desk.chats.findChatByPeer("bob"));  // opened once, then found
        QCOMPARE(desk.chats.windows().size(), std::size_t(1));
    }
};

QTEST_MAIN(ChatFrmTest)
#include "ConversationWindowTest.moc"
