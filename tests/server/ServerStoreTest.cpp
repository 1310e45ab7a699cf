/*
 * Exercises ServerStore directly through the fixture's running server. It covers the directory
 * text and its cache, department and user administration and its refusals, and the copying of
 * department rights to users. It also covers converting stored message texts between plain and
 * enciphered form. Each test starts from an empty database, so every count refers only to rows the
 * test itself adds.
 */
#include "server/core/ServerStore.h"

#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "protocol/DirectoryText.h"
#include "protocol/WireSettings.h"

namespace kro::test {
namespace {

// The store on its own, on the fixture's database (SQLite, or PostgreSQL in its variant).
class ServerStoreTest : public ServerFixture {};

TEST_F(ServerStoreTest, DirectoryLinesHaveNineteenFieldsAndOthersForMissingDepartments) {
    addDept("Sales");
    addDept("Gone");
    addUser("alice", "pw", "Sales");
    addUser("bob", "pw", "Gone");
    addUser("carol", "pw");
    QString error;
    // The move to Sales carries bob along, which entries[1] checks.
    ASSERT_TRUE(store().deleteDepartment("Gone", QStringLiteral("Sales"), &error)) << error.toStdString();
    ASSERT_TRUE(store().addDepartment("Gone2", "1", &error));
    addUser("dave", "pw", "Gone2");
    // Remove the department behind dave's back, as an imported directory may have it.
    ASSERT_TRUE(store().deleteDepartment("Gone2", QStringLiteral("Sales"), &error));

    // directoryText returns a shared handle to the text; later tests compare handles by pointer.
    const std::string text = *store().directoryText();
    const auto entries = parseDirectoryText(text);
    ASSERT_EQ(entries.size(), 4u);
    std::size_t lineStart = 0;
    // Walks the raw text line by line on CRLF; 18 tabs means 19 fields, and lineStart skips the
    // two separator bytes.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto lineEnd = text.find("\r\n", lineStart);
        // For a line without a following CRLF, lineEnd is npos and substr takes the rest of the
        // text.
        const auto line = std::string_view(text).substr(lineStart, lineEnd - lineStart);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 18) << line;
        lineStart = lineEnd + 2;
    }
    EXPECT_EQ(entries[0].deptName, "Sales");
    EXPECT_EQ(entries[1].deptName, "Sales") << "moved with its department";
    // A user without department is listed with department id "0" and name "Others".
    EXPECT_EQ(entries[2].deptId, "0");
    EXPECT_EQ(entries[2].deptName, "Others");
    EXPECT_EQ(entries[2].details.birthday, "") << "no birthday gives an empty field";
    EXPECT_EQ(entries[2].disabled, "False");
    EXPECT_EQ(entries[2].displayName, "carol");
}

TEST_F(ServerStoreTest, NoEnabledAccountGivesAnEmptyDirectory) {
    addUser("alice", "pw");
    QString error;
    ASSERT_TRUE(store().setDisabled("alice", true, &error));
    // A disabled account is left out, so a directory whose only account is disabled is empty text.
    EXPECT_EQ(*store().directoryText(), "");
}

TEST_F(ServerStoreTest, CachedDirectoryIsReusedUntilTheDirectoryChanges) {
    addUser("alice", "pw");
    const auto first = store().directoryText();
    // The same pointer shows the cached text was handed out again, not rebuilt.
    EXPECT_EQ(store().directoryText().get(), first.get()) << "no change, no rebuild";
    addUser("bob", "pw");
    const auto second = store().directoryText();
    // Adding a user invalidates the cache, so a new text with both entries follows.
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(parseDirectoryText(*second).size(), 2u);
}

TEST_F(ServerStoreTest, DeletingADepartmentWithoutMoveDeletesItsUsersInOneGo) {
    addDept("Sales");
    addUser("alice", "pw", "Sales");
    addUser("bob", "pw");
    QString error;
    // With nullopt as the target, the department's users are deleted with it; bob, who has no
    // department, stays.
    ASSERT_TRUE(store().deleteDepartment("Sales", std::nullopt, &error)) << error.toStdString();
    const auto users = store().listUsers();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].userId, "bob");
    EXPECT_TRUE(store().listDepartments().empty());
}

TEST_F(ServerStoreTest, AdministrationRefusesBadInputAndWritesNothing) {
    addDept("Sales");
    addUser("alice", "pw");
    QString error;
    UserAccount duplicate;
    duplicate.userId = "ALICE";
    // The id check ignores case, so "ALICE" clashes with alice; the messages are compared exactly.
    EXPECT_FALSE(store().addUser(duplicate, "pw", &error));
    EXPECT_EQ(error, "user 'ALICE' exists already");
    UserAccount lost;
    lost.userId = "x";
    lost.deptName = "Nowhere";
    EXPECT_FALSE(store().addUser(lost, "pw", &error));
    EXPECT_EQ(error, "there is no department 'Nowhere'");
    lost.deptName.clear();
    // An eight-character password is refused with a message naming at most 7.
    EXPECT_FALSE(store().addUser(lost, "12345678", &error));
    EXPECT_TRUE(error.contains("at most 7"));
    // Rights such as "1x1" are refused; the message is not checked.
    lost.rights = "1x1";
    EXPECT_FALSE(store().addUser(lost, "pw", &error));
    EXPECT_FALSE(store().addDepartment("Sales", "1", &error));
    EXPECT_EQ(error, "department 'Sales' exists already");
    // Moving a department's users into the department itself is refused.
    EXPECT_FALSE(store().deleteDepartment("Sales", QStringLiteral("Sales"), &error));
    EXPECT_FALSE(store().setPassword("nobody", "x", &error));
    EXPECT_EQ(error, "there is no user 'nobody'");
    // After every refusal only the alice and Sales the test added remain.
    EXPECT_EQ(store().listUsers().size(), 1u);
    EXPECT_EQ(store().listDepartments().size(), 1u);
}

TEST_F(ServerStoreTest, DepartmentRightsAreCopiedToItsUsers) {
    addDept("Sales", "11111111");
    addUser("alice", "pw", "Sales", "10000000");
    QString error;
    // The new department rights replace alice's own 10000000.
    ASSERT_TRUE(store().setDepartmentRights("Sales", "00000001", &error));
    EXPECT_EQ(store().listUsers()[0].rights, "00000001");
}

TEST_F(ServerStoreTest, ConvertStoredTextsTouchesOnlyMessagesAndRecordsTheForm) {
    ASSERT_TRUE(store().storeMessage({0, kTypeMsg, "a", "A", "b", "B", "plain 'one'", "t"}));
    ASSERT_TRUE(
        store().storeMessage({0, kTypeMultiMsg, "a", "A", "b", "", "plain two", "t", "{id}", "b\r\n"}));
    ASSERT_TRUE(
        store().storeMessage({0, kTypeFile, "a", "A", "b", "B", "a note", "t", "", "", "f.txt", "{g}"}));
    const TextCipher cipher{kDefaultCipherPassPhrase};
    // true enciphers with the given cipher, and the store records which form its texts are in,
    // read back by storedTextsEnciphered.
    ASSERT_TRUE(store().convertStoredTexts(true, cipher));
    EXPECT_TRUE(store().storedTextsEnciphered());
    auto stored = *store().storedFor("B");
    // The three rows come back in the order they were stored, which the index checks below rely
    // on.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(cipher.DecryptText(stored[0].msg), "plain 'one'");
    EXPECT_EQ(cipher.DecryptText(stored[1].msg), "plain two");
    // The note of a file message stays plain after the conversion.
    EXPECT_EQ(stored[2].msg, "a note") << "file notes are never enciphered";
    ASSERT_TRUE(store().convertStoredTexts(false, cipher));
    EXPECT_FALSE(store().storedTextsEnciphered());
    stored = *store().storedFor("b");
    // Converting with false restores the plain text.
    EXPECT_EQ(stored[0].msg, "plain 'one'");
}

TEST_F(ServerStoreTest, StoredBytesComeBackExactly) {
    std::string binary;
    // Every byte value from 1 to 255, leaving out zero, must come back unchanged.
    for (int c = 1; c < 256; ++c) binary += static_cast<char>(c);
    ASSERT_TRUE(store().storeMessage({0, kTypeMsg, "a", "A", "b", "B", binary, "t"}));
    const auto stored = store().storedFor("b");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].msg, binary) << "texts of any code page are kept byte for byte";
    // removeStored takes a list of ids; afterwards the recipient has nothing stored.
    EXPECT_TRUE(store().removeStored({(*stored)[0].id}));
    EXPECT_TRUE(store().storedFor("b")->empty());
}

}  // namespace
}  // namespace kro::test
