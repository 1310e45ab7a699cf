/*
 * Checks what the server guarantees when clients misbehave: closing while writes are pending,
 * refused or simultaneous sign-ins, readers that stop reading, floods of guesses or forged
 * messages, backlogs larger than a connection queue, and store limits. Each test drives clients
 * from the conversation fixture. It judges the outcome from three sources: the log observer's
 * lines, its row count (compared with the number of sessions expected online) and the offline
 * store. The server's effects can show after a send returns, so the helpers poll against a
 * deadline instead of checking once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "ServerFixture.h"
#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"

namespace kro::test {
namespace {

using namespace std::chrono_literals;

// Body of the big chats; at 60000 characters, 600 stored rows make about 36 MB.
const std::string kBigText(60000, 'x');

// What the server promises when clients misbehave, close at awkward moments or flood it.
class ReliabilityTest : public ConversationFixture {
protected:
    // Changes the configuration before stopping, so the next startServer runs with it.
    void restartWith(const std::function<void(ServerConfig&)>& change) {
        change(config());
        stopServer();
        startServer();
    }

    // Checks the condition, then sleeps 5 ms, until it holds or the deadline passes. The result is
    // true as soon as the condition holds, and false at the first check after the timeout (5 s
    // unless given).
    template <typename Condition>
    static bool eventually(Condition condition, std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Number of rows the offline store holds for the user.
    std::size_t storedFor(const std::string& user) { return store().storedFor(user)->size(); }

    // Counts lines that contain the text at least once, not the number of occurrences.
    std::size_t linesContaining(const std::string& part) {
        std::size_t count = 0;
        for (const auto& line : m_observer.lines()) count += line.find(part) != std::string::npos;
        return count;
    }
};

// Closing while the server still writes to the connection used to leave the session behind:
// never ended, listed online, handed chats that nobody received.
TEST_F(ReliabilityTest, BackToBackSignOutsWhileStatusesFlowNeverLeaveASessionBehind) {
    // dave sends a status every millisecond from another thread, alternating Online and Busy, so
    // broadcasts are being written to alice and bob while they close. Each round must get back to
    // two rows, carol and dave.
    auto carol = signIn("carol", "pw");
    auto dave = signIn("dave", "pw");
    std::atomic<bool> stop{false};
    std::thread statuses([&] {
        for (int i = 0; !stop; ++i) {
            dave->send(buildStatus({"dave", i % 2 ? "Online" : "Busy"}));
            std::this_thread::sleep_for(1ms);
        }
    });
    // Stops at the first failure so one bad round does not repeat its error 40 times.
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        auto alice = signIn("alice", "pw");
        auto bob = signIn("bob", "pw");
        alice->send(buildStatus({"alice", "Online"}));
        bob->send(buildStatus({"bob", "Online"}));
        alice.reset();
        bob.reset();
        EXPECT_TRUE(eventually([&] { return m_observer.rows() == 2; }))
            << "round " << round << " left a session";
    }
    stop = true;
    statuses.join();
    Received answer;
    auto alice = signIn("alice", "pw", &answer);
    // bob must not appear in the presence part of the answer, and a chat to him must be stored.
    EXPECT_EQ(answer.payload2.find("bob"), std::string::npos);
    alice->send(chat("alice", "bob", "after the rounds"));
    EXPECT_TRUE(eventually([&] { return storedFor("bob") == 1; }))
        << "a chat to a signed-out user waits for it";
}

TEST_F(ReliabilityTest, RefusedSignInsEndWithoutTraceInPresenceOrLog) {
    auto alice = signIn("alice", "pw");
    // Eight wrong-password attempts, with repeated ids and ids that are not users; each must end
    // in KikOut.
    for (const char* id : {"bob", "bob", "nobody", "carol", "dave", "ghost", "bob", "x"}) {
        auto guess = connect();
        guess->send(login(id, "wrong"));
        ASSERT_TRUE(guess->receiveCommand(Command::KikOut));
    }
    EXPECT_TRUE(eventually([&] { return m_observer.rows() == 1; }));
    EXPECT_TRUE(alice->quiet()) << "nobody is told a refused attempt went offline";
    EXPECT_EQ(linesContaining("sign out."), 0u);
    EXPECT_GE(linesContaining("bob (127.0.0.1:"), 1u) << "refusals are logged with id and address";
    EXPECT_GE(linesContaining("sign-in refused: invalid password"), 1u);
    Received answer;
    auto carol = signIn("carol", "pw", &answer);
    // Only signed-in users show in the presence list; no refused id shows.
    EXPECT_EQ(answer.payload2, "alice\tOffline\r\ncarol\tOffline\r\n");
}

// bob's reader is closed as a slow reader. Every chat it did not write must be stored, and the
// next bob session must receive exactly that many, unchanged and marked offline.
TEST_F(ReliabilityTest, ChatsQueuedForAClosedReaderGoBackToTheStore) {
    auto alice = signIn("alice", "pw");
    std::size_t sent = 0;
    {
        auto bob = signIn("bob", "pw");  // never reads from here on
        for (; sent < 1000 && !m_observer.waitForLine("does not read its messages", 0ms); ++sent) {
            alice->send(chat("alice", "bob", kBigText));
        }
        ASSERT_TRUE(m_observer.waitForLine("does not read its messages"));
        ASSERT_TRUE(eventually([&] { return m_observer.rows() == 1; }));
    }
    EXPECT_TRUE(eventually([&] { return storedFor("bob") > 0; })) << "what the closed reader never got waits";
    const std::size_t waiting = storedFor("bob");
    auto bob = signIn("bob", "pw");
    for (std::size_t i = 0; i < waiting; ++i) {
        const auto received = bob->receiveCommand(Command::Chat);
        ASSERT_TRUE(received) << "stored message " << i << " of " << waiting;
        EXPECT_EQ(received->payload1, kBigText);
        EXPECT_TRUE(recordOf<ChatMsg>(*received).offline);
    }
}

TEST_F(ReliabilityTest, AKickedStuckSessionIsClosedAndItsChatsReachTheNewOne) {
    auto alice = signIn("alice", "pw");
    auto stuck = signIn("bob", "pw");  // never reads from here on
    // More than the kernel's socket buffers hold, less than the server lets a connection queue.
    for (int i = 0; i < 400; ++i) alice->send(chat("alice", "bob", kBigText));
    // The Status goes after the chats, so its echo to alice shows the server has handled them all.
    alice->send(buildStatus({"alice", "Online"}));
    ASSERT_TRUE(alice->receiveCommand(Command::Status, 10000ms)) << "the server has taken every chat";
    Received answer;
    // A second sign-in as bob must replace the stuck session (two rows: alice and one bob), and
    // chats the stuck one never wrote must reach the new one.
    auto bob = signIn("bob", "pw", &answer);
    EXPECT_TRUE(eventually([&] { return m_observer.rows() == 2; })) << "the stuck session is not kept";
    const auto rerouted = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(rerouted) << "chats the stuck session never wrote go to the new one";
    EXPECT_EQ(rerouted->payload1, kBigText);
    stuck.reset();
    alice->send(chat("alice", "bob", "to the new session"));
    bool newest = false;
    // Reads chats until the newest one arrives, since rerouted big chats come first.
    for (auto message = bob->receiveCommand(Command::Chat); message && !newest;
         message = bob->receiveCommand(Command::Chat)) {
        newest = message->payload1 == "to the new session";
    }
    EXPECT_TRUE(newest);
}

// 2000 wrong guesses for carol are sent in one buffer, yet a chat between others must get through.
// Over 1.5 s, polled 100 ms at a time, only 3 to 19 refusals may come back.
TEST_F(ReliabilityTest, AFloodOfWrongSignInsIsSlowedAndDoesNotHoldUpChats) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    auto guesser = connect();
    Buffer flood;
    for (int i = 0; i < 2000; ++i) {
        const Buffer guess = login("carol", "g" + std::to_string(i));
        flood.insert(flood.end(), guess.begin(), guess.end());
    }
    guesser->send(flood);
    alice->send(chat("alice", "bob", "through the flood"));
    const auto received = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(received) << "a chat must not wait for the guesses";
    EXPECT_EQ(received->payload1, "through the flood");

    std::size_t refusals = 0;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until)
        refusals += guesser->receiveCommand(Command::FailLog, 100ms) ? 1 : 0;
    EXPECT_LT(refusals, 20u) << "each guess past the first few waits longer than the one before";
    EXPECT_GE(refusals, 3u);
}

// bob reads 150 chats of the 600 rows and closes. The rows not yet written must stay stored, and
// the next session must get them oldest first with no gaps, up to the newest. For example, if the
// first session's writes covered rows 0 to 199, first is 200 and left is 400, which add up to 600.
TEST_F(ReliabilityTest, ABacklogLargerThanAConnectionQueueIsDeliveredWholeAndRemovedOnlyOnceWritten) {
    constexpr std::size_t kRows = 600;  // about 36 MB, more than one connection may have queued
    for (std::size_t i = 0; i < kRows; ++i) {
        ASSERT_TRUE(store().storeMessage({0, kTypeMsg, "alice", "Alice", "bob", "Bob",
                                          std::to_string(i) + kBigText, "2026-12-13 10:00:00"}));
    }
    std::size_t received = 0;
    {
        auto bob = signIn("bob", "pw");
        for (; received < 150; ++received) ASSERT_TRUE(bob->receiveCommand(Command::Chat));
    }
    ASSERT_TRUE(eventually([&] { return m_observer.rows() == 0; }));
    const std::size_t left = storedFor("bob");
    EXPECT_GT(left, 0u) << "what was not written stays stored";

    auto bob = signIn("bob", "pw");
    std::size_t first = 0;
    for (std::size_t i = 0; i < left; ++i) {
        const auto message = bob->receiveCommand(Command::Chat);
        ASSERT_TRUE(message) << "message " << i << " of " << left;
        // Reads the number before the first 'x', so "237xxx…" gives 237.
        if (i == 0) first = std::stoul(message->payload1.substr(0, message->payload1.find('x')));
        EXPECT_EQ(message->payload1, std::to_string(first + i) + kBigText) << "oldest first, none skipped";
    }
    EXPECT_EQ(first + left, kRows) << "the rest of the backlog, up to the newest";
    EXPECT_GE(first, received) << "what the first session read is not stored any more";
    EXPECT_TRUE(eventually([&] { return storedFor("bob") == 0; }));
}

// Two connections sign in as bob at once and both get SucLog, but only one session may remain: two
// rows counting alice. EXPECT_NE on the two flags demands that exactly one connection takes the
// chat.
TEST_F(ReliabilityTest, SignInsOfOneUserAtTheSameMomentLeaveOneSession) {
    auto alice = signIn("alice", "pw");
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
        auto first = connect();
        auto second = connect();
        first->send(login("bob", "pw"));
        second->send(login("bob", "pw"));
        ASSERT_TRUE(first->receiveCommand(Command::SucLog));
        ASSERT_TRUE(second->receiveCommand(Command::SucLog));
        EXPECT_TRUE(eventually([&] { return m_observer.rows() == 2; }))
            << "round " << round << " kept two bobs";
        alice->send(chat("alice", "bob", "one copy"));
        const bool toFirst = first->receiveCommand(Command::Chat, 300ms).has_value();
        const bool toSecond = second->receiveCommand(Command::Chat, 300ms).has_value();
        EXPECT_NE(toFirst, toSecond) << "round " << round << ": exactly one session of bob takes the chat";
    }
}

// alice stops reading while carol sends 400 big chats, and the status echo confirms they were
// handled. alice's connection then tries a wrong sign-in as bob and closes. Her unwritten chats
// must be stored for alice and none for bob.
TEST_F(ReliabilityTest, ChatsLeftByASessionThatTriesAnotherIdGoBackToItsOwnUser) {
    auto carol = signIn("carol", "pw");
    auto alice = signIn("alice", "pw");  // never reads from here on
    for (int i = 0; i < 400; ++i) carol->send(chat("carol", "alice", kBigText));
    carol->send(buildStatus({"carol", "Online"}));
    ASSERT_TRUE(carol->receiveCommand(Command::Status, 10000ms));
    alice->send(login("bob", "wrong"));
    ASSERT_TRUE(m_observer.waitForLine("sign-in refused"));
    alice.reset();
    EXPECT_TRUE(eventually([&] { return storedFor("alice") > 0; }))
        << "alice's unwritten chats wait for alice";
    EXPECT_EQ(storedFor("bob"), 0u) << "and none of them for the id her connection tried";
}

// A thread sends numbered chats every 2 ms; bob signs in 20 ms into the round and the sender runs
// 20 ms more. Every chat sent must reach bob, whether live or replayed, and after he closes the
// store must be empty.
TEST_F(ReliabilityTest, ChatsSentWhileTheReceiverSignsInAllArrive) {
    auto alice = signIn("alice", "pw");
    for (int round = 0; round < 8 && !HasFailure(); ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread sender([&] {
            while (!stop) {
                alice->send(chat("alice", "bob", std::to_string(round) + ":" + std::to_string(sent)));
                ++sent;
                std::this_thread::sleep_for(2ms);
            }
        });
        std::this_thread::sleep_for(20ms);
        auto bob = signIn("bob", "pw");
        std::this_thread::sleep_for(20ms);
        stop = true;
        sender.join();
        int received = 0;
        while (received < sent && bob->receiveCommand(Command::Chat, 3000ms)) ++received;
        EXPECT_EQ(received, sent.load())
            << "round " << round << ": a chat stayed in the store while bob was online";
        bob.reset();
        ASSERT_TRUE(eventually([&] { return m_observer.rows() == 1; }));
        ASSERT_TRUE(eventually([&] { return storedFor("bob") == 0; }));
    }
}

// With a limit of three per user, five chats to bob store three and log a refusal. Chats to ids
// that are not users are refused, and a group chat still stores a row for carol though ghost is
// refused.
TEST_F(ReliabilityTest, OfflineStoreRefusesUnknownUsersAndKeepsToItsLimitPerUser) {
    restartWith([](ServerConfig& c) { c.offlineMessagesPerUser = 3; });
    auto alice = signIn("alice", "pw");
    for (int i = 0; i < 5; ++i) alice->send(chat("alice", "bob", "waiting " + std::to_string(i)));
    alice->send(chat("alice", "nobody", "into the void"));
    alice->send(buildMultChat({"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "alice", "alice-name"},
                              "carol\r\nghost\r\n", "to a ghost"));
    EXPECT_TRUE(m_observer.waitForLine("to ghost was refused: no such user"));
    EXPECT_TRUE(m_observer.waitForLine("to nobody was refused: no such user"));
    EXPECT_TRUE(m_observer.waitForLine("was refused: 3 messages already wait for the user"));
    EXPECT_EQ(storedFor("bob"), 3u);
    EXPECT_EQ(storedFor("nobody"), 0u);
    EXPECT_EQ(storedFor("ghost"), 0u);
    EXPECT_EQ(storedFor("carol"), 1u) << "the members that exist still get theirs";
}

// Allows one second to sign in and three unsigned connections per address. The signed-in alice
// does not count. The silent connection, the one with seven header bytes and the refused one still
// open after KikOut make three, so a fourth is closed at once.
TEST_F(ReliabilityTest, ConnectionsMustSignInInTimeAndOneAddressHoldsOnlySoManyUnsigned) {
    restartWith([](ServerConfig& c) {
        c.signInTimeout = 1;
        c.signInMaxPerAddress = 3;
    });
    auto alice = signIn("alice", "pw");
    auto silent = connect();
    auto halfHeader = connect();
    halfHeader->send(ByteView(chat("x", "y", "z")).first(7));
    auto refused = connect();
    refused->send(login("bob", "wrong"));
    ASSERT_TRUE(refused->receiveCommand(Command::KikOut));

    auto oneTooMany = connect();
    EXPECT_TRUE(oneTooMany->closedByServer(500ms)) << "the address already holds three unsigned connections";
    EXPECT_TRUE(m_observer.waitForLine("too many connections from this address"));

    // Each of the three is closed by the one-second timeout within 3 s.
    for (auto* waiting : {silent.get(), halfHeader.get(), refused.get()})
        EXPECT_TRUE(waiting->closedByServer(3000ms));
    EXPECT_TRUE(m_observer.waitForLine("closed after 1 s without a sign-in"));
    // Signed-in connections outlast that timeout and keep working.
    auto bob = signIn("bob", "pw");
    alice->send(chat("alice", "bob", "signed-in connections have no time limit"));
    EXPECT_TRUE(bob->receiveCommand(Command::Chat));
}

// 1000 forged chats go from an unsigned connection in one send, followed by a wrong sign-in. The
// KikOut shows every chat before it was handled, yet they may leave only 1 to 40 drop lines.
TEST_F(ReliabilityTest, ForgedMessagesFromAStrangerCannotFloodTheLog) {
    auto bob = signIn("bob", "pw");
    auto stranger = connect();
    Buffer forged;
    for (int i = 0; i < 1000; ++i) {
        const Buffer one = chat("alice", "bob", "forged");
        forged.insert(forged.end(), one.begin(), one.end());
    }
    stranger->send(forged);
    stranger->send(login("bob", "wrong"));
    ASSERT_TRUE(stranger->receiveCommand(Command::KikOut))
        << "every forged chat was handled before the sign-in";
    EXPECT_TRUE(bob->quiet());
    const std::size_t lines = linesContaining("dropped a chat");
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 40u);
    // After waiting 1.1 s, one more forged chat makes the log report how many lines were held
    // back.
    std::this_thread::sleep_for(1100ms);
    stranger->send(chat("alice", "bob", "one more"));
    EXPECT_TRUE(m_observer.waitForLine("similar lines held back"))
        << "the next line says how many were held back";
}

TEST_F(ReliabilityTest, AnUnknownCommandIsSkippedWithItsBodyAndTheSessionGoesOn) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    // A header plus 20 body bytes, all 0x41. The first byte holds the name length 10, bytes 1 to
    // 10 hold the name, and the integer at offset 12 says 20 body bytes follow.
    Buffer unknown(kHeadSize + 20, std::byte{0x41});
    const std::string name = "newfeature";
    unknown[0] = static_cast<std::byte>(name.size());
    std::memcpy(unknown.data() + 1, name.data(), name.size());
    writeInteger(unknown, 12, 20);
    alice->send(unknown);
    // The server must skip the unknown command with its body, deliver the next chat and keep alice
    // connected.
    alice->send(chat("alice", "bob", "after the unknown command"));
    const auto received = bob->receiveCommand(Command::Chat);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->payload1, "after the unknown command");
    EXPECT_FALSE(alice->closedByServer(200ms));
}

}  // namespace
}  // namespace kro::test
