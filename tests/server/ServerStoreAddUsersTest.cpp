/*
 * Tests addUsers, which takes the names of new departments and a batch of accounts carrying
 * password hashes, and writes them together. The first test checks which rights each account ends
 * up with: its own when given, otherwise its department's, otherwise the default. The
 * parameterized test checks that a clash found at write time leaves both the accounts and the
 * departments as they were. The helpers flatten the store's lists into strings so each state is
 * one comparison.
 */
#include "server/core/ServerStore.h"

#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "server/core/PasswordHash.h"

namespace kro::test {
namespace {

// The store's half of an import, on the fixture's database (SQLite, or PostgreSQL in its variant).
class ServerStoreAddUsersTest : public ServerFixture {
protected:
    static NewAccount account(const char* userId, const char* dept, const char* rights = "") {
        // Every account gets password "pw", hashed here, because NewAccount holds the hash rather
        // than the plain text.
        return {UserAccount{userId, dept, rights, false, {}}, hashPassword("pw")};
    }

    QStringList userIds() {
        QStringList ids;
        for (const auto& user : store().listUsers()) ids << user.userId;
        return ids;
    }
    QStringList departments() {
        QStringList names;
        for (const auto& department : store().listDepartments())
            names << department.name + ':' + department.rights;
        return names;
    }
};

TEST_F(ServerStoreAddUsersTest, CreatesDepartmentsThenAccountsWithTheRightsAddUserGives) {
    addDept("Sales", "11110000");
    QString error;
    ASSERT_TRUE(store().addUsers({"Support"},
                                 {account("bob", "Sales"), account("carol", "Support"),
                                  account("dave", "Sales", "1"), account("erin", "")},
                                 &error))
        << error.toStdString();
    // Support is named only in the first argument and got no rights from the call, yet is expected
    // with 11111111.
    EXPECT_EQ(departments(), (QStringList{"Sales:11110000", "Support:11111111"}));
    std::map<QString, QString> rights;
    std::map<QString, QString> depts;
    for (const auto& user : store().listUsers()) {
        rights[user.userId] = user.rights;
        depts[user.userId] = user.deptName;
    }
    EXPECT_EQ(rights["bob"], "11110000");
    EXPECT_EQ(rights["carol"], "11111111");
    EXPECT_EQ(rights["dave"], "1");
    // An account without department and without own rights also ends with 11111111, while dave's
    // explicit "1" wins over Sales' rights.
    EXPECT_EQ(rights["erin"], "11111111");
    EXPECT_EQ(depts["carol"], "Support");
    EXPECT_EQ(depts["erin"], "");
    // The lookup with "BOB" finds bob, so account lookup ignores case.
    const auto signIn = store().findAccount("BOB");
    ASSERT_TRUE(signIn);
    EXPECT_TRUE(verifyPassword(signIn->storedPassword.toStdString(), "pw"));
}

struct LateClash {
    const char* name;
    std::vector<QString> newDepartments;
    std::vector<const char*> userIds;
    const char* dept;
    const char* reason;
    friend void PrintTo(const LateClash& c, std::ostream* os) { *os << c.name; }
};

class ServerStoreLateClashTest : public ServerStoreAddUsersTest,
                                 public ::testing::WithParamInterface<LateClash> {};

// What the rows were checked against may change before the transaction: then nothing is written,
// not the departments and not the accounts before the clash.
TEST_P(ServerStoreLateClashTest, RefusesTheWholeBatch) {
    addDept("Sales");
    addUser("alice", "pw", "Sales");
    const QStringList idsBefore = userIds();
    const QStringList departmentsBefore = departments();
    std::vector<NewAccount> accounts;
    // Every account of a case goes to the same department, that case's dept.
    for (const char* id : GetParam().userIds) accounts.push_back(account(id, GetParam().dept));
    QString error;
    // The clashes: "ALICE" matches the existing alice in other case, Sales exists already, and
    // Gone was never created.
    EXPECT_FALSE(store().addUsers(GetParam().newDepartments, accounts, &error));
    EXPECT_TRUE(error.contains(GetParam().reason)) << error.toStdString();
    // The full lists before and after must match, so even bob, listed ahead of the clash, must not
    // have been written.
    EXPECT_EQ(userIds(), idsBefore);
    EXPECT_EQ(departments(), departmentsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStoreLateClashTest,
    ::testing::Values(
        LateClash{"account_added_meanwhile", {"Support"}, {"bob", "ALICE"}, "Support", "exists already"},
        LateClash{"department_added_meanwhile", {"Sales"}, {"bob"}, "Sales", "exists already"},
        LateClash{"department_deleted_meanwhile", {}, {"bob"}, "Gone", "no department 'Gone'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro::test
