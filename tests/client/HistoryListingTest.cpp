/*
 * Tests HistoryListing with GoogleTest: turning one stored message into one-line pieces and plain
 * text with picture codes, and grouping alice's stored rows into history entries. A multi-user
 * message stored as one row per addressee comes back as one entry with all its members, an
 * optional party filters entries, and entryOf maps a row id to its entry's index. The PrintTo
 * overloads make failing comparisons print pieces, entries and cases readably.
 */
#include "client/core/HistoryListing.h"

#include <gtest/gtest.h>

#include <ostream>

#include "../server/QtPrinters.h"

namespace kro::client {

// Found by argument-dependent lookup in kro::client, which lets GoogleTest print these types.
void PrintTo(const MessagePiece& piece, std::ostream* out) {
    if (piece.emoticon) {
        *out << "picture " << *piece.emoticon;
    } else {
        PrintTo(piece.text, out);
    }
}

void PrintTo(const HistoryEntry& entry, std::ostream* out) {
    *out << "{rows";
    for (const qint64 id : entry.rowIds) *out << ' ' << id;
    *out << (entry.direction == HistoryDirection::Sent ? ", to " : ", from ")
         << entry.parties.join(',').toStdString() << ", " << entry.sendTime.toStdString() << ", "
         << entry.msg.toStdString() << (entry.offline ? ", offline}" : "}");
}

namespace {

MessagePiece text(const char* words) {
    return {QString::fromUtf8(words), std::nullopt};
}
MessagePiece picture(int index) {
    return {QString(), index};
}

struct PiecesCase {
    const char* name;
    QString msg;
    std::vector<MessagePiece> pieces;
    QString plain;
};

void PrintTo(const PiecesCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class OneLinePiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(OneLinePiecesTest, CodesBecomePicturesOnOneLine) {
    EXPECT_EQ(HistoryListing::oneLinePieces(GetParam().msg), GetParam().pieces);
    EXPECT_EQ(HistoryListing::oneLineText(GetParam().msg), GetParam().plain);
}

// The character that stands for each picture in the plain one-line text.
const QString kMark = QString(HistoryListing::kPictureMark);

// Cases show that /p with two digits gives a picture for 05, 12, 34, 59 and 01, while 60, 75, a
// non-digit after /p or a bare /p stay text. "\r\n" and "\n" each become " ↵ ".
INSTANTIATE_TEST_SUITE_P(
    Messages, OneLinePiecesTest,
    ::testing::Values(
        PiecesCase{"letterPictureLetter", "a/p05b", {text("a"), picture(5), text("b")}, "a" + kMark + "b"},
        PiecesCase{"picturesSideBySide", "/p12/p34", {picture(12), picture(34)}, kMark + kMark},
        PiecesCase{"lastEmoticon", "hi /p59", {text("hi "), picture(59)}, "hi " + kMark},
        PiecesCase{"noticeCodeStaysText", "/p60 note", {text("/p60 note")}, "/p60 note"},
        PiecesCase{"notANumber", "/path /p7x /p", {text("/path /p7x /p")}, "/path /p7x /p"},
        PiecesCase{"beyondTheTable", "/p75", {text("/p75")}, "/p75"},
        PiecesCase{"lineBreaksStayOnOneLine",
                   "one\r\ntwo\nthree/p01",
                   {text("one \u21B5 two \u21B5 three"), picture(1)},
                   QString::fromUtf8("one \u21B5 two \u21B5 three") + kMark},
        PiecesCase{"empty", "", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows alice sent; multi-user rows carry a single space as the receiver name, one-to-one rows the
// addressee's name.
HistoryRow sent(qint64 id, const char* to, const char* receiverName, const char* msg,
                const char* time = "t1") {
    return {id, "alice", "Alice", to, receiverName, msg, time, false};
}

HistoryRow received(qint64 id, const char* from, const char* msg, bool offline = false) {
    return {id, from, "Name", "alice", "Alice", msg, "t2", offline};
}

HistoryEntry to(std::vector<qint64> ids, QStringList members, const char* msg, const char* time = "t1") {
    return {std::move(ids), HistoryDirection::Sent, std::move(members), time, msg, false};
}

HistoryEntry from(qint64 id, const char* sender, const char* msg, bool offline = false) {
    return {{id}, HistoryDirection::Received, {sender}, "t2", msg, offline};
}

// What the store holds for alice: one-to-one, multi-user and offline messages, and the same
// multi-user text sent twice within a second.
class HistoryListingTest : public ::testing::Test {
protected:
    // Rows 2 to 4 share text and time and form one entry; rows 6 to 9 form two entries {6,7} and
    // {8,9}, because bob repeats; rows 10 and 11 use real receiver names and stay apart; row 12
    // comes from "ALICE" and is still listed as sent.
    const std::vector<HistoryRow> m_rows{
        sent(1, "bob", "Bob", "hello bob"),   sent(2, "bob", " ", "hi all /p01"),
        sent(3, "carol", " ", "hi all /p01"), sent(4, "dave", " ", "hi all /p01"),
        received(5, "bob", "stored", true),   sent(6, "bob", " ", "ok"),
        sent(7, "carol", " ", "ok"),          sent(8, "bob", " ", "ok"),
        sent(9, "carol", " ", "ok"),          sent(10, "bob", "Bob", "same"),
        sent(11, "carol", "Carol", "same"),   {12, "ALICE", "Alice", "erin", " ", "case", "t3", false},
        sent(13, "bob", " ", "first"),        sent(14, "carol", " ", "second"),
    };
};

TEST_F(HistoryListingTest, AMultiUserMessageIsOneEntryWithItsMembers) {
    const HistoryListing listing(m_rows, "alice");
    const std::vector<HistoryEntry> expected{
        to({1}, {"bob"}, "hello bob"),      to({2, 3, 4}, {"bob", "carol", "dave"}, "hi all /p01"),
        from(5, "bob", "stored", true),     to({6, 7}, {"bob", "carol"}, "ok"),
        to({8, 9}, {"bob", "carol"}, "ok"), to({10}, {"bob"}, "same"),
        to({11}, {"carol"}, "same"),        to({12}, {"erin"}, "case", "t3"),
        to({13}, {"bob"}, "first"),         to({14}, {"carol"}, "second"),
    };
    EXPECT_EQ(listing.entries(), expected);
    // partyText joins the members with a comma and a space.
    EXPECT_EQ(HistoryListing::partyText(expected[1]), "bob, carol, dave");
}

TEST_F(HistoryListingTest, APartyFindsItsMultiUserMessagesWithAllMembers) {
    // Filtering by dave keeps the multi-user entry with all three members, not just dave.
    const HistoryListing listing(m_rows, "alice", QString("dave"));
    EXPECT_EQ(listing.entries(),
              std::vector<HistoryEntry>{to({2, 3, 4}, {"bob", "carol", "dave"}, "hi all /p01")});
    EXPECT_TRUE(HistoryListing(m_rows, "alice", QString("Dave")).entries().empty())
        << "parties match exactly";
    // bob appears in 7 entries: rows 1, 2–4, 5, 6–7, 8–9, 10 and 13.
    EXPECT_EQ(HistoryListing(m_rows, "alice", QString("bob")).entries().size(), 7u);
}

TEST_F(HistoryListingTest, EveryStoredRowLeadsToItsEntry) {
    const HistoryListing listing(m_rows, "alice");
    // entryOf gives an entry's index in entries(): rows 3 and 4 lead to entry 1, row 9 to entry 4;
    // an unknown row, or one the party filter dropped, gives nullopt.
    EXPECT_EQ(listing.entryOf(1), 0u);
    EXPECT_EQ(listing.entryOf(3), 1u);
    EXPECT_EQ(listing.entryOf(4), 1u);
    EXPECT_EQ(listing.entryOf(9), 4u);
    EXPECT_EQ(listing.entryOf(99), std::nullopt);
    EXPECT_EQ(HistoryListing(m_rows, "alice", QString("dave")).entryOf(1), std::nullopt);
}

}  // namespace
}  // namespace kro::client
