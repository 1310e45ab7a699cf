/*
 * Drives the server's message relay end to end through the conversation fixture. Signed-in test
 * clients send chats, group chats, file notices and account changes, and each test checks what
 * other connections receive, what the offline store holds and what lines the log observer sees.
 * Messages for users who are not signed in are stored and replayed right after the answer to their
 * next sign-in, also across a server restart and a change of the EncryptMsg setting. The remaining
 * tests check three things: forged or refused senders get nothing through, refused changes alter
 * nothing, and malformed input or a slow reader closes only its own connection.
 */
#include "server/core/MessageRouter.h"

#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"
#include "protocol/WireTexts.h"
#include "server/core/IniFile.h"

namespace kro::test {
namespace {

// Fixed GUID-form text, used as the group chat id and as the stored name in a forged file notice.
const std::string kChatId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// Adds nothing to the fixture; it gives the tests one suite name and a base for RefusedChangeTest.
class RelayTest : public ConversationFixture {};

// The receiver signs in as "BOB" while the chat names "bob", so the test expects ids to match
// without regard to case. The relayed bytes must equal the sent buffer exactly, quotes and slash
// sequence included.
TEST_F(RelayTest, ChatReachesEveryConnectionOfTheReceiverUnchanged) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("BOB", "pw");
    const Buffer sent = chat("alice", "bob", "hello 'bob' /p01");
    alice->send(sent);
    const auto received = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->message, sent);
    EXPECT_TRUE(alice->quiet()) << "the sender gets no copy";
}

// Covers three forgery paths: a signed-in client naming someone else as sender, an unsigned
// connection sending a chat, and an unsigned connection sending a file notice.
TEST_F(RelayTest, ChatWithAForgedSenderOrFromAStrangerIsDropped) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    auto stranger = connect();
    alice->send(chat("carol", "bob", "I am carol"));
    stranger->send(chat("carol", "bob", "me too"));
    stranger->send(buildFileSend({"carol", "", "bob", "", "", "", "x.txt", kChatId}));
    EXPECT_TRUE(bob->quiet());
    // Only the first drop is checked in the log; the other two rest on bob staying quiet and the
    // store staying empty.
    EXPECT_TRUE(m_observer.waitForLine("dropped a chat whose sender id 'carol'"));
    EXPECT_FALSE(store().storedFor("bob")->size()) << "nothing forged is stored either";
}

// A failed sign-in as bob must not bind the connection to bob. After the KikOut the chat to bob is
// stored instead of reaching the impostor, and the real bob gets it at sign-in.
TEST_F(RelayTest, RefusedConnectionGetsNothingAddressedToTheIdItTried) {
    auto alice = signIn("alice", "pw");
    auto impostor = connect();
    impostor->send(login("bob", "wrong"));
    ASSERT_TRUE(impostor->receiveCommand(Command::KikOut));
    alice->send(chat("alice", "bob", "for the real bob"));
    EXPECT_TRUE(impostor->quiet());
    auto bob = signIn("bob", "pw");
    const auto stored = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(stored) << "the message waited for the real bob";
    EXPECT_EQ(stored->payload1, "for the real bob");
}

TEST_F(RelayTest, ChatToAnAbsentUserIsStoredAndHandedOverAtTheNextSignIn) {
    auto alice = signIn("alice", "pw");
    // Single, doubled and double quotes check that storing and reading back keep the text byte for
    // byte.
    const std::string text = "it's 'quoted' ''twice'' and \"double\"";
    alice->send(chat("alice", "bob", text));
    ASSERT_TRUE(m_observer.waitForLine("alice sign in."));
    alice->send(buildAlive());
    // Polls the store at most 100 times, each a 10 ms quiet wait, so about one second, because the
    // row may appear only after the send returns.
    for (int i = 0; i < 100 && store().storedFor("bob")->empty(); ++i)
        alice->quiet(std::chrono::milliseconds(10));
    ASSERT_EQ(store().storedFor("bob")->size(), 1u);

    auto bob = signIn("bob", "pw");
    // receive() takes the very next message, not one filtered by command, so this also checks
    // order: the stored chat comes directly after the sign-in answer.
    const auto offline = bob->receive();
    ASSERT_TRUE(offline);
    ASSERT_EQ(offline->command, Command::Chat) << "the stored message follows the answer";
    const auto rec = recordOf<ChatMsg>(*offline);
    EXPECT_TRUE(rec.offline);
    EXPECT_EQ(rec.font, MessageFont{}) << "font fields are empty in a stored message";
    EXPECT_EQ(rec.senderId, "alice");
    EXPECT_EQ(rec.senderName, "alice-name");
    EXPECT_EQ(rec.receiverName, "bob-name");
    EXPECT_EQ(rec.sendTime, "2006-12-31 23:59:59");
    EXPECT_EQ(offline->payload1, text);
    // Removal is polled as well, since it follows the write to bob.
    for (int i = 0; i < 100 && !store().storedFor("bob")->empty(); ++i)
        bob->quiet(std::chrono::milliseconds(10));
    EXPECT_TRUE(store().storedFor("bob")->empty()) << "handed over means removed, once written";
    // Closing bob and signing in again shows the delivered row is not replayed a second time.
    bob.reset();
    auto again = signIn("bob", "pw");
    EXPECT_TRUE(again->quiet()) << "nothing comes twice";
}

// The inner scope closes alice before the server stops. The chat must still reach dave after
// stopServer and startServer, so stored rows outlive the running server.
TEST_F(RelayTest, StoredMessageSurvivesARestartOfTheServer) {
    {
        auto alice = signIn("alice", "pw");
        alice->send(chat("alice", "dave", "after the restart"));
        for (int i = 0; i < 100 && store().storedFor("dave")->empty(); ++i)
            alice->quiet(std::chrono::milliseconds(10));
    }
    stopServer();
    startServer();
    auto dave = signIn("dave", "pw");
    const auto message = dave->receiveCommand(Command::Chat);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload1, "after the restart");
}

TEST_F(RelayTest, MultChatToThreeMembersWithOneAbsent) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    auto carol = signIn("carol", "pw");
    // Members are ids each ended by CRLF; dave is the one not signed in.
    const std::string members = "bob\r\ncarol\r\ndave\r\n";
    const Buffer sent =
        buildMultChat({kChatId, "alice", "Alice", 0, kChatFont, "2006-12-31 23:59:59"}, members, "hi all");
    alice->send(sent);
    for (auto* member : {bob.get(), carol.get()}) {
        const auto received = member->receiveCommand(Command::MultChat);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->message, sent);
    }
    // Only the absent member gets a row: one MULTIMSG with an empty receiver name and the whole
    // member list, so the replay still shows all three.
    for (int i = 0; i < 100 && store().storedFor("dave")->empty(); ++i)
        alice->quiet(std::chrono::milliseconds(10));
    const auto stored = store().storedFor("dave");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].type, "MULTIMSG");
    EXPECT_EQ((*stored)[0].receiverName, "");
    EXPECT_EQ((*stored)[0].members, members);

    auto dave = signIn("dave", "pw");
    const auto replay = dave->receiveCommand(Command::MultChat);
    ASSERT_TRUE(replay);
    const auto rec = recordOf<MultChatMsg>(*replay);
    EXPECT_TRUE(rec.offline);
    EXPECT_EQ(rec.multiChatId, kChatId);
    EXPECT_EQ(replay->payload1, members) << "still the full member list";
    EXPECT_EQ(replay->payload2, "hi all");
    // Only the member signing in gets the replay; bob must hear nothing.
    EXPECT_TRUE(bob->quiet()) << "only the signing-in member gets the replay";
}

// A file notice stored for an absent user must keep the stored name from newGuidText, the file
// name, the quoted note and the receiver name through storage and replay.
TEST_F(RelayTest, FileNoticeToAnAbsentUserKeepsItsStoredName) {
    auto alice = signIn("alice", "pw");
    const std::string storedName = newGuidText();
    alice->send(buildFileSend(
        {"alice", "Alice", "bob", "Bob", "the 'report'", "2006-12-31 23:59:59", "report.pdf", storedName}));
    for (int i = 0; i < 100 && store().storedFor("bob")->empty(); ++i)
        alice->quiet(std::chrono::milliseconds(10));
    auto bob = signIn("bob", "pw");
    const auto notice = bob->receiveCommand(Command::FileSend);
    ASSERT_TRUE(notice);
    const auto rec = recordOf<FileSendMsg>(*notice);
    EXPECT_EQ(rec.storedName, storedName);
    EXPECT_EQ(rec.fileName, "report.pdf");
    EXPECT_EQ(rec.note, "the 'report'");
    EXPECT_EQ(rec.receiverName, "Bob");
}

// An accepted password change comes back to its sender byte for byte. Signing in afterwards with
// the new seven-character password shows the change took effect.
TEST_F(RelayTest, OwnPasswordChangeIsEchoedAndTakesEffect) {
    auto alice = signIn("alice", "pw");
    const Buffer change = buildChgPass({"alice", "new7pw"});
    alice->send(change);
    const auto echo = alice->receiveCommand(Command::ChgPass);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->message, change);
    alice.reset();
    auto again = signIn("alice", "new7pw");
}

// One refused account change: a label for the test name, the message to send, and the echo command
// whose absence shows the refusal.
struct RefusedChange {
    const char* name;
    Buffer message;
    Command echo;
    // Lets gtest print only the label instead of the raw bytes.
    friend void PrintTo(const RefusedChange& c, std::ostream* os) { *os << c.name; }
};

class RefusedChangeTest : public RelayTest, public ::testing::WithParamInterface<RefusedChange> {};

// Waits 400 ms for an echo that must not come. Signing in again as bob and as alice with "pw"
// shows that neither password changed.
TEST_P(RefusedChangeTest, GetsNoEchoAndChangesNothing) {
    auto alice = signIn("alice", "pw");
    alice->send(GetParam().message);
    EXPECT_FALSE(alice->receiveCommand(GetParam().echo, std::chrono::milliseconds(400)));
    alice.reset();
    auto bob = signIn("bob", "pw");
    auto again = signIn("alice", "pw");
}

// The cases are another user's password, an eight-character password (one longer than the accepted
// seven), and another user's details. The lambda names each instance by its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedChangeTest,
    ::testing::Values(
        RefusedChange{"password_of_another_user", buildChgPass({"bob", "x"}), Command::ChgPass},
        RefusedChange{"password_longer_than_seven", buildChgPass({"alice", "12345678"}), Command::ChgPass},
        RefusedChange{"details_of_another_user", buildChgInfo({"bob", "Evil"}), Command::ChgInfo}),
    [](const auto& info) { return std::string(info.param.name); });

// erin is added with a rights string that the test expects to lack the right to change own
// details, so her change gets no echo and a log line. alice's change is echoed, and bob's sign-in
// answer lists her new tab-separated details.
TEST_F(RelayTest, DetailsChangeNeedsTheRightToChangeOwnDetails) {
    addUser("erin", "pw", "", "11111101");
    auto erin = signIn("erin", "pw");
    erin->send(buildChgInfo({"erin", "Erin"}));
    EXPECT_FALSE(erin->receiveCommand(Command::ChgInfo, std::chrono::milliseconds(400)));
    EXPECT_TRUE(m_observer.waitForLine("no right to change own details"));

    auto alice = signIn("alice", "pw");
    ChgInfoRec details{"alice", "Alicia", "Smith", "Female", "Boss", "a@b.c",  "Road", "123",
                       "555",   "556",    "State", "City",   "",     "remark", "fax"};
    alice->send(buildChgInfo(details));
    ASSERT_TRUE(alice->receiveCommand(Command::ChgInfo));
    Received answer;
    auto bob = signIn("bob", "pw", &answer);
    EXPECT_NE(answer.payload1.find("alice\talice\tAlicia\tSmith\t0\tOthers\tFemale\tBoss"), std::string::npos)
        << "the new details are in the next directory";
}

// Raises signInMaxPerAddress to 1000 and restarts, so 200 idle unsigned connections from one
// address are allowed while the bad inputs arrive.
TEST_F(RelayTest, MalformedInputClosesOnlyTheOffendingConnection) {
    config().signInMaxPerAddress = 1000;
    stopServer();
    startServer();
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    std::vector<std::unique_ptr<TestClient>> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(connect());

    auto garbage = connect();
    garbage->send(asBytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(garbage->closedByServer());

    auto absurd = connect();
    Buffer huge = buildStatus({"x", "y"});
    // Sets the header integer at offset 12 to the largest signed 32-bit value; offset 12 carries
    // the body size, as the unknown-command test's 20 written there for 20 body bytes shows.
    writeInteger(huge, 12, 0x7FFFFFFF);
    absurd->send(huge);
    EXPECT_TRUE(absurd->closedByServer());

    auto half = connect();
    const Buffer message = chat("alice", "bob", "half");
    // Sends 50 bytes of a chat, then closes mid-message.
    half->send(ByteView(message).first(50));
    half.reset();

    alice->send(chat("alice", "bob", "still working"));
    const auto received = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->payload1, "still working");
    EXPECT_TRUE(m_observer.waitForLine("is out of range"));
}

// bob stops reading while alice sends 60000-character chats, checking the log with a zero timeout
// after each send, for at most 1000 sends. The log must name bob with his loopback address, and
// carol must still be served.
TEST_F(RelayTest, ReceiverThatStopsReadingIsClosedWithoutSlowingTheOthers) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");  // never reads from here on
    auto carol = signIn("carol", "pw");
    const Buffer big = chat("alice", "bob", std::string(60000, 'x'));
    for (int i = 0;
         i < 1000 && !m_observer.waitForLine("does not read its messages", std::chrono::milliseconds(0));
         ++i) {
        alice->send(big);
    }
    EXPECT_TRUE(m_observer.waitForLine("bob (127.0.0.1:"));
    EXPECT_TRUE(m_observer.waitForLine("slow reader: closed, the client does not read its messages"));
    alice->send(chat("alice", "carol", "still served"));
    const auto received = carol->receiveCommand(Command::Chat);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->payload1, "still served");
}

// Ten chats encrypted with the fixture's cipher are stored while EncryptMsg is on. After a restart
// with it off, the sign-in answer must announce the flag off, each stored text must arrive as
// plain text in order, and the file must hold EncryptMsg=0.
TEST_F(RelayTest, SwitchingEncryptMsgConvertsEveryStoredTextAndTheAnnouncedFlag) {
    {
        auto alice = signIn("alice", "pw");
        for (int i = 0; i < 10; ++i)
            alice->send(chat("alice", "bob", m_cipher.EncryptText("text " + std::to_string(i))));
        // Polls at most 200 times at 10 ms, about two seconds, until all ten rows are stored.
        for (int i = 0; i < 200 && store().storedFor("bob")->size() < 10; ++i)
            alice->quiet(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(store().storedFor("bob")->size(), 10u);
    stopServer();
    config().encryptMsg = false;
    startServer();
    Received answer;
    auto bob = signIn("bob", "pw", &answer);
    EXPECT_FALSE(recordOf<SucLogRec>(answer).encryptMsg);
    for (int i = 0; i < 10; ++i) {
        const auto message = bob->receiveCommand(Command::Chat);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->payload1, "text " + std::to_string(i));
    }
    IniFile ini(config().filePath());
    ASSERT_TRUE(ini.load(nullptr));
    EXPECT_EQ(ini.value(ServerConfig::kSection, QStringLiteral("EncryptMsg")), QStringLiteral("0"))
        << "the new flag is written once the texts are converted";
}

}  // namespace
}  // namespace kro::test
