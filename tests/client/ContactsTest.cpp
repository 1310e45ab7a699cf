/*
 * Tests the presence helpers and ContactDirectory on their own. They cover sign-in and sign-out
 * notices between two statuses, user captions and status pictures, and user ordering. They also
 * cover building users and departments from directory text, then updating status through the
 * online list and single status changes. The directory tests call build first. applyOnlineList and
 * setUserStatus then work on the users that build created.
 */
#include "client/core/ContactDirectory.h"

#include <gtest/gtest.h>

#include "../server/QtPrinters.h"
#include "client/core/Presence.h"
#include "DirectoryEntries.h"
#include "protocol/DirectoryText.h"

namespace kro::client {
namespace {

// A from-status, a to-status and the notice expected for that change.
struct NoticeCase {
    const char* before;
    const char* after;
    PresenceNotice notice;
    friend void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.before << " -> " << c.after; }
};

class PresenceNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

// The notice depends on both statuses, not only the new one.
TEST_P(PresenceNoticeTest, IsJudgedAgainstTheStatusBefore) {
    EXPECT_EQ(presenceNotice(GetParam().before, GetParam().after), GetParam().notice);
}

// Leaving Offline or Invisible for any other status counts as a sign-in, and entering them from a
// visible status as a sign-out. The table also expects Busy to Online to be a sign-in, while
// Online to Busy and Away to N/A give none.
INSTANTIATE_TEST_SUITE_P(
    Table, PresenceNoticeTest,
    ::testing::Values(NoticeCase{"Offline", "Online", PresenceNotice::SignedIn},
                      NoticeCase{"Invisible", "Online", PresenceNotice::SignedIn},
                      NoticeCase{"Busy", "Online", PresenceNotice::SignedIn},
                      NoticeCase{"Online", "Online", PresenceNotice::None},
                      NoticeCase{"Offline", "Busy", PresenceNotice::SignedIn},
                      NoticeCase{"Invisible", "Away", PresenceNotice::SignedIn},
                      NoticeCase{"Offline", "N/A", PresenceNotice::SignedIn},
                      NoticeCase{"Online", "Busy", PresenceNotice::None},
                      NoticeCase{"Away", "N/A", PresenceNotice::None},
                      NoticeCase{"Online", "Offline", PresenceNotice::SignedOut},
                      NoticeCase{"Busy", "Invisible", PresenceNotice::SignedOut},
                      NoticeCase{"N/A", "Offline", PresenceNotice::SignedOut},
                      NoticeCase{"Invisible", "Offline", PresenceNotice::None},
                      NoticeCase{"Offline", "Invisible", PresenceNotice::None},
                      NoticeCase{"Offline", "Offline", PresenceNotice::None}));

// Online, Offline and Invisible show the bare name, and other statuses add the status in
// parentheses.
TEST(UserCaption, ShowsTheStatusOnlyWhenItIsNotObvious) {
    EXPECT_EQ(userCaption("alice", "Online"), "alice");
    EXPECT_EQ(userCaption("alice", "Offline"), "alice");
    EXPECT_EQ(userCaption("alice", "Invisible"), "alice");
    EXPECT_EQ(userCaption("alice", "Busy"), "alice(Busy)");
    EXPECT_EQ(userCaption("alice", "N/A"), "alice(N/A)");
}

// An empty gender gets the male pictures. Invisible shows the Offline picture when the third
// argument is false and the IV picture when it is true.
TEST(StatusPicture, FollowsGenderAndStatus) {
    EXPECT_EQ(statusPicture("Female", "Online", false), ":/bmp/girl32.svg");
    EXPECT_EQ(statusPicture("Male", "Busy", false), ":/bmp/man32Busy.svg");
    EXPECT_EQ(statusPicture("Female", "Away", true), ":/bmp/girl32Away.svg");
    EXPECT_EQ(statusPicture("", "N/A", false), ":/bmp/man32NA.svg");
    EXPECT_EQ(statusPicture("Female", "Invisible", false), ":/bmp/girl32Offline.svg");
    EXPECT_EQ(statusPicture("Female", "Invisible", true), ":/bmp/girl32IV.svg");
    EXPECT_EQ(statusPicture("Male", "Offline", true), ":/bmp/man32Offline.svg");
}

struct OrderCase {
    bool leftOnline;
    const char* left;
    bool rightOnline;
    const char* right;
    int sign;
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.left << " vs " << c.right; }
};

class CompareUsersTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CompareUsersTest, PutsReachableUsersFirstThenByCaption) {
    const auto& c = GetParam();
    const int result = compareUsers(c.leftOnline, c.left, c.rightOnline, c.right);
    // Reduces the result to -1, 0 or 1 so any magnitude compareUsers returns passes if the sign is
    // right.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
}

// Online users sort before offline ones regardless of name. Within a group captions compare
// without regard to case, so "adam" precedes "Bob" and "Alice" equals "alice".
INSTANTIATE_TEST_SUITE_P(Table, CompareUsersTest,
                         ::testing::Values(OrderCase{true, "zed", false, "adam", -1},
                                           OrderCase{false, "adam", true, "zed", 1},
                                           OrderCase{true, "adam", true, "Bob", -1},
                                           OrderCase{false, "carol", false, "Bob", 1},
                                           OrderCase{true, "Alice", true, "alice", 0}));

TEST(ContactDirectory, BuildsUsersAndDepartmentsWithOthersForUsersWithoutOne) {
    const std::vector<DirectoryEntry> entries = {
        test::enabledUser("alice", "1", "Sales"), test::enabledUser("bob", "2", "Support"),
        test::enabledUser("carol", "1", "Sales"), test::enabledUser("dave", "0", "Others")};
    ContactDirectory directory;
    directory.build(buildDirectoryText(entries));
    ASSERT_EQ(directory.users().size(), 4u);
    ASSERT_EQ(directory.departments().size(), 3u);
    // Entries with department id "0" still form a department, named "Others". It is the third of
    // three here.
    EXPECT_EQ(directory.departments()[2].name, "Others");
    // build starts every user Offline until an online list arrives.
    for (const auto& user : directory.users()) EXPECT_EQ(user->status, "Offline");
    EXPECT_EQ(directory.usersOf("1").size(), 2u);
}

TEST(ContactDirectory, OnlineListAndStatusMessagesKeepPresenceWithoutRegardToCase) {
    ContactDirectory directory;
    directory.build(buildDirectoryText(
        std::vector{test::enabledUser("alice", "1", "Sales"), test::enabledUser("bob", "1", "Sales")}));
    // Each line of the online list is id, tab, status, CRLF. "ALICE" matches alice regardless of
    // case, and the unknown id is ignored.
    directory.applyOnlineList("ALICE\tBusy\r\nNew sign in\tOffline\r\n");
    EXPECT_EQ(directory.find("alice")->status, "Busy");
    EXPECT_EQ(directory.find("alice")->online, 1);
    EXPECT_EQ(directory.find("bob")->status, "Offline");
    // setUserStatus returns the previous status for a known user and nullopt for an unknown one.
    EXPECT_EQ(directory.setUserStatus("Bob", "Online"), std::optional<std::string>("Offline"));
    EXPECT_EQ(directory.setUserStatus("New sign in", "Offline"), std::nullopt) << "unknown ids change nothing";
    const auto ordered = directory.usersOf("1");
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0]->userLog, "alice");
    directory.setUserStatus("alice", "Invisible");
    // Going Invisible clears the online flag, which moves alice behind bob in usersOf.
    EXPECT_EQ(directory.find("alice")->online, 0);
    EXPECT_EQ(directory.usersOf("1")[0]->userLog, "bob") << "reachable users come first";
    // An empty list still resets every user to Offline before applying its lines.
    directory.applyOnlineList("");
    EXPECT_EQ(directory.find("bob")->status, "Offline") << "a new online list starts everybody Offline";
}

}  // namespace
}  // namespace kro::client
