/*
 * Checks the chat text helpers: building a member list with the sender first and the own id
 * dropped, writing and reading CR LF member lists, reading a wire send time with a fallback to the
 * receive time, formatting header and wire times, and shortening a message for a balloon.
 */
#include "client/core/ChatTexts.h"

#include <gtest/gtest.h>

#include "../server/QtPrinters.h"

namespace kro::client {
namespace {

struct MemberCase {
    const char* name;
    QString sender;
    QString received;
    QString own;
    QStringList expected;
};

class MultChatMembersTest : public testing::TestWithParam<MemberCase> {};

TEST_P(MultChatMembersTest, SenderFirstWithoutTheReceiver) {
    const MemberCase& c = GetParam();
    // The sender comes first, then the received lines without blank lines, the sender, or any copy
    // of the own id, which is compared without case.
    EXPECT_EQ(ChatTexts::multChatMembers(c.sender, c.received, c.own), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MultChatMembersTest,
    testing::Values(MemberCase{"plain", "alice", "bob\r\ncarol\r\n", "bob", {"alice", "carol"}},
                    MemberCase{"own id twice", "alice", "bob\r\ncarol\r\nbob\r\n", "bob", {"alice", "carol"}},
                    MemberCase{"own id in other case", "alice", "BOB\r\ncarol\r\n", "bob", {"alice", "carol"}},
                    MemberCase{"sender listed too", "alice", "alice\r\nbob\r\ncarol\r\n", "bob", {"alice", "carol"}},
                    MemberCase{"blank lines and an unended last line", "alice", "bob\r\n\r\ncarol\r\ndave", "bob",
                               {"alice", "carol", "dave"}},
                    // Only CR LF ends a line, on both sides of the wire: the server routes the same ids.
                    MemberCase{"bare LF inside a line", "alice", "bob\r\ncar\nol\r\n", "bob", {"alice", "car\nol"}},
                    MemberCase{"empty list", "alice", "", "bob", {"alice"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores; the cast keeps isalnum away
        // from negative char values.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(MemberListTextTest, EveryIdEndsWithCrLfAndReadsBack) {
    const QStringList ids{"alice", "bob"};
    EXPECT_EQ(ChatTexts::memberListText(ids), QStringLiteral("alice\r\nbob\r\n"));
    EXPECT_EQ(ChatTexts::memberLines(ChatTexts::memberListText(ids)), ids);
    // An empty list gives a null string rather than a lone line ending.
    EXPECT_EQ(ChatTexts::memberListText({}), QString());
}

TEST(SendTimeTest, AWireTimeIsReadAndAnUnreadableOneIsTheReceiveTime) {
    const QDateTime received(QDate(2026, 12, 13), QTime(9, 8, 7));
    const struct {
        const char* wire;
        QDateTime expected;
    } cases[] = {
        {"2026-12-01 15:04:05", QDateTime(QDate(2026, 12, 1), QTime(15, 4, 5))},
        {"2026-02-30 15:04:05", received},
        {"01/12/2026 3:04 PM", received},
        {"", received},
        {"2026-12-01 24:00:00", received},
    };
    // Only the yyyy-MM-dd HH:mm:ss form is read; an impossible day, another layout, empty text or
    // hour 24 all yield the receive time.
    for (const auto& c : cases) EXPECT_EQ(ChatTexts::sendTimeOf(c.wire, received), c.expected) << c.wire;
}

TEST(HeaderTimeTest, TwelveHourClockWithAmPm) {
    const QDateTime afternoon(QDate(2026, 1, 2), QTime(15, 4, 5));
    const QDateTime morning(QDate(2026, 1, 2), QTime(0, 30, 0));
    EXPECT_EQ(ChatTexts::headerTime(afternoon), QStringLiteral("03:04:05 PM"));
    // Hour zero shows as 12 with AM.
    EXPECT_EQ(ChatTexts::headerTime(morning), QStringLiteral("12:30:00 AM"));
    // The offline form puts month, day and two-digit year before the time.
    EXPECT_EQ(ChatTexts::offlineHeaderTime(afternoon), QStringLiteral("01-02-26 03:04:05 PM"));
    EXPECT_EQ(ChatTexts::wireTime(afternoon), QStringLiteral("2026-01-02 15:04:05"));
}

TEST(BalloonTextTest, TheFirstTenCharacters) {
    // The first ten characters, "Hello ther", get six dots appended; shorter text is kept whole
    // with the same dots.
    EXPECT_EQ(ChatTexts::balloonText(QStringLiteral("Hello there, Bob")), QStringLiteral("Hello ther......"));
    EXPECT_EQ(ChatTexts::balloonText(QStringLiteral("Hi")), QStringLiteral("Hi......"));
}

}  // namespace
}  // namespace kro::client
