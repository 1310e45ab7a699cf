/*
 * Tests LocalStore's typed settings and recent-contact list on a fresh database file in a
 * temporary folder. flag, number and text read and write the same text rows that readSetting sees,
 * so a flag is stored as 1 or 0 and a number as its digits. Shared keys are stored under an empty
 * user, while personal keys are kept per user. Recent contacts are seeded with plain SQL and then
 * trimmed by touchRecentContact.
 */
#include "client/core/LocalStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace kro::client {
namespace {

class SettingTest : public testing::Test {
protected:
    // Each test gets its own folder and a freshly opened store; a failed open stops the test.
    void SetUp() override { ASSERT_TRUE(store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr)); }
    QTemporaryDir dir;
    LocalStore store;
};

TEST_F(SettingTest, TypedOptionsKeepTheStoredTextsOfTheDatabase) {
    // POPMSG reads as true while nothing is stored.
    EXPECT_TRUE(store.flag(Setting::kPopMsg, "alice"));
    EXPECT_EQ(store.readSetting("alice", "POPMSG", "x"), "1") << "the default is stored as the flag's text";
    store.setFlag(Setting::kPopMsg, "alice", false);
    EXPECT_EQ(store.readSetting("alice", "POPMSG", "x"), "0");
    EXPECT_FALSE(store.flag(Setting::kPopMsg, "alice"));

    // LEAVEMIN reads as 5 while unset, and a written 12 is stored as the text 12.
    EXPECT_EQ(store.number(Setting::kLeaveMin, "alice"), 5);
    store.setNumber(Setting::kLeaveMin, "alice", 12);
    EXPECT_EQ(store.readSetting("alice", "LEAVEMIN", "x"), "12");

    // Text settings also have defaults, returned without a user.
    EXPECT_EQ(store.text(Setting::kWireCodePage), "UTF-8");
    EXPECT_EQ(store.text(Setting::kCipherPassPhrase), "QUBRASTIL507");
}

TEST_F(SettingTest, SharedOptionsIgnoreTheUserAndPersonalOnesKeepUsersApart) {
    store.setText(Setting::kServer, "alice", "chat.example");
    // kServer is shared, so what alice writes bob reads.
    EXPECT_EQ(store.text(Setting::kServer, "bob"), "chat.example");
    EXPECT_EQ(store.readSetting("", "SERVER", "x"), "chat.example") << "shared keys are stored without a user";

    store.setFlag(Setting::kTopWin, "alice", true);
    EXPECT_TRUE(store.flag(Setting::kTopWin, "alice"));
    // kTopWin is personal, so alice's true leaves bob at false.
    EXPECT_FALSE(store.flag(Setting::kTopWin, "bob"));

    store.setText(Setting::kPasswd, "alice", "pw");
    store.remove(Setting::kPasswd, "alice");
    // After remove, the text reads as an empty string.
    EXPECT_EQ(store.text(Setting::kPasswd, "alice"), "");
}

// Recent partners: the latest first, and no more than are shown.
TEST_F(SettingTest, RecentContactsKeepTheLatestAndDropOlderRows) {
    // Seeds 25 recent rows for alice, user1 oldest and user25 newest. The zero-padded day makes
    // the times sort correctly as text.
    QSqlQuery insert(store.database());
    for (int day = 1; day <= 25; ++day) {
        ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO T_CONTACT (USERID, CONTACTSTYLE, CONTACT, CONTACTTIME) "
                                               "VALUES ('alice', 'recent', 'user%1', '2026-01-%2 10:00:00')")
                                    .arg(day)
                                    .arg(day, 2, 10, QLatin1Char('0'))));
    }
    // bob's touch adds a row under bob that names alice, and leaves alice's rows alone.
    store.touchRecentContact("bob", "alice");
    QStringList recent = store.recentContacts("alice");
    // The list is newest first; with user25 first and user6 last, kRecentContactsKept is 20.
    ASSERT_EQ(recent.size(), LocalStore::kRecentContactsKept);
    EXPECT_EQ(recent.first(), "user25");
    EXPECT_EQ(recent.last(), "user6");

    // Touching a new partner puts it first and deletes alice's rows beyond the kept count, so
    // user1 goes.
    EXPECT_TRUE(store.touchRecentContact("alice", "newcomer"));
    recent = store.recentContacts("alice");
    EXPECT_EQ(recent.first(), "newcomer");
    EXPECT_EQ(store.contacts("alice", "recent").size(), LocalStore::kRecentContactsKept) << "older rows are gone";
    EXPECT_FALSE(store.contacts("alice", "recent").contains("user1"));
    EXPECT_EQ(store.recentContacts("bob"), QStringList{"alice"}) << "another user's rows stay";
}

}  // namespace
}  // namespace kro::client
