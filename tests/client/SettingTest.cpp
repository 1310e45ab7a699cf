#include "client/core/LocalStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace kro::client {
namespace {

class SettingTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr)); }
    QTemporaryDir dir;
    LocalStore store;
};

TEST_F(SettingTest, TypedOptionsKeepTheStoredTextsOfTheDatabase) {
    EXPECT_TRUE(store.flag(Setting::kPopMsg, "alice"));
    EXPECT_EQ(store.readSetting("alice", "POPMSG", "x"), "1") << "the default is stored as the flag's text";
    store.setFlag(Setting::kPopMsg, "alice", false);
    EXPECT_EQ(store.readSetting("alice", "POPMSG", "x"), "0");
    EXPECT_FALSE(store.flag(Setting::kPopMsg, "alice"));

    EXPECT_EQ(store.number(Setting::kLeaveMin, "alice"), 5);
    store.setNumber(Setting::kLeaveMin, "alice", 12);
    EXPECT_EQ(store.readSetting("alice", "LEAVEMIN", "x"), "12");

    EXPECT_EQ(store.text(Setting::kWireCodePage), "UTF-8");
    EXPECT_EQ(store.text(Setting::kCipherPassPhrase), "QUBRASTIL507");
}

TEST_F(SettingTest, SharedOptionsIgnoreTheUserAndPersonalOnesKeepUsersApart) {
    store.setText(Setting::kServer, "alice", "chat.example");
    EXPECT_EQ(store.text(Setting::kServer, "bob"), "chat.example");
    EXPECT_EQ(store.readSetting("", "SERVER", "x"), "chat.example") << "shared keys are stored without a user";

    store.setFlag(Setting::kTopWin, "alice", true);
    EXPECT_TRUE(store.flag(Setting::kTopWin, "alice"));
    EXPECT_FALSE(store.flag(Setting::kTopWin, "bob"));

    store.setText(Setting::kPasswd, "alice", "pw");
    store.remove(Setting::kPasswd, "alice");
    EXPECT_EQ(store.text(Setting::kPasswd, "alice"), "");
}

}  // namespace
}  // namespace kro::client
