/*
 * Tests MessageHistory over a LocalStore in a temporary directory. Each test gets a fresh
 * database, records messages under a recorder's id, and reads them back with rows, parties and
 * findNext. The tests check that text is stored unchanged, how a multi-user message splits into
 * rows when sent and when received, and that filtering, searching and clearing touch only the
 * given recorder's rows.
 */
#include "client/core/MessageHistory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "../server/QtPrinters.h"
#include "client/core/LocalStore.h"

namespace kro::client {
namespace {

class MessageHistoryTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before any recording if the database does not open.
    void SetUp() override { ASSERT_TRUE(m_store.open(QDir(m_dir.path()).filePath("c.db"), nullptr)); }

    QTemporaryDir m_dir;
    LocalStore m_store;
    // Declared after m_store, so it is built over an existing store and destroyed before it.
    MessageHistory m_history{m_store};
};

TEST_F(MessageHistoryTest, QuotesAndEverythingElseAreKeptExactly) {
    // Single quotes, doubled quotes, double quotes and an emoticon code must all come back
    // unchanged.
    const QString text = "it's ''twice'' quoted /p01 and \"double\"";
    m_history.recordMessage({0, "alice", "Alice", "bob", "Bob", text, "2026-12-13 10:00:00", false}, "alice");
    const auto rows = m_history.rows("alice");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].msg, text);
    EXPECT_EQ(rows[0].sendTime, "2026-12-13 10:00:00");
}

TEST_F(MessageHistoryTest, MultiUserMessagesGiveARowPerMemberWhenSentAndOneWhenReceived) {
    m_history.recordMultiMessage("alice", "Alice", {"bob", "carol", "dave"}, "hi all", "alice", "Alice", "t", false);
    auto sent = m_history.rows("alice");
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& row : sent) EXPECT_EQ(row.receiverName, " ");
    // Rows come back in recording order, so the last member is the third row.
    EXPECT_EQ(sent[2].receiverId, "dave");
    // Recorded as received by bob with the final true, the same message becomes one row addressed
    // to bob and marked offline.
    m_history.recordMultiMessage("alice", "Alice", {"bob", "carol", "dave"}, "hi all", "bob", "Bob", "t", true);
    const auto received = m_history.rows("bob");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].receiverId, "bob");
    EXPECT_TRUE(received[0].offline);
}

TEST_F(MessageHistoryTest, PartiesFilterFindAndClearStayWithinTheRecorder) {
    m_history.recordMessage({0, "alice", "Alice", "bob", "Bob", "first to bob", "t1"}, "alice");
    m_history.recordMessage({0, "carol", "Carol", "alice", "Alice", "from carol", "t2"}, "alice");
    m_history.recordMessage({0, "bob", "Bob", "alice", "Alice", "Second from bob", "t3"}, "alice");
    m_history.recordMessage({0, "alice", "Alice", "bob", "Bob", "bob's own copy", "t1"}, "bob");
    // bob's own copy adds nothing to alice's parties, and a party met twice is listed once.
    EXPECT_EQ(m_history.parties("alice"), (QStringList{"bob", "carol"}));
    EXPECT_EQ(m_history.rows("alice", QString("bob")).size(), 2u);

    // Each result is fed back as the starting point of the next search. Two messages contain
    // "bob", so a third search finds nothing.
    const auto first = m_history.findNext("alice", std::nullopt, "bob", 0);
    ASSERT_TRUE(first);
    const auto second = m_history.findNext("alice", std::nullopt, "bob", *first);
    ASSERT_TRUE(second);
    EXPECT_FALSE(m_history.findNext("alice", std::nullopt, "bob", *second));
    EXPECT_FALSE(m_history.findNext("alice", std::nullopt, "BOB", 0)) << "the search is case-sensitive";
    EXPECT_FALSE(m_history.findNext("alice", std::nullopt, "%", 0)) << "no wildcards from the user's text";

    // Clearing with bob leaves only carol's message in alice's history.
    m_history.clear("alice", QString("bob"));
    EXPECT_EQ(m_history.rows("alice").size(), 1u);
    m_history.clear("alice");
    EXPECT_TRUE(m_history.rows("alice").empty());
    EXPECT_EQ(m_history.rows("bob").size(), 1u) << "another user's rows in the same database remain";
}

}  // namespace
}  // namespace kro::client
