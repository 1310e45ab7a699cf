/*
 * Tests sign-in end to end over real TCP connections, with a Sales department and two accounts
 * prepared in SetUp. They check the suclog answer: ports, rights and flags in the record, the
 * directory in payload1 and the online list in payload2. They also check refusals, answered with
 * faillog then kikout on a connection that stays open, and disabled accounts. Other tests replace
 * a session by signing in with the id in other case, or change accounts through a second store on
 * the same database. The rest check how status messages and connection ends reach the other
 * signed-in connections.
 */
#include "server/core/SessionService.h"

#include <gtest/gtest.h>

#include "ServerFixture.h"
#include "protocol/DirectoryText.h"
#include "protocol/Fields.h"

namespace kro::test {
namespace {

class SignInTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // After a skip there is no server to add rows to.
        if (IsSkipped()) return;
        addDept("Sales", "11111110");
        addUser("alice", "secret", "Sales");
        addUser("bob", "pw");
    }
};

TEST_F(SignInTest, AnswerCarriesPortsRightsFlagsDirectoryAndOnlineList) {
    Received answer;
    auto alice = signIn("alice", "secret", &answer);
    const auto rec = recordOf<SucLogRec>(answer);
    EXPECT_EQ(rec.firstName, "alice-first");
    EXPECT_EQ(rec.tcpPort, port());
    // The FTP and UDP ports are whatever the server picked, since the fixture set all three to 0.
    EXPECT_EQ(rec.ftpPort, server().ftpPort());
    EXPECT_EQ(rec.udpPort, server().udpPort());
    // alice was added without rights of her own, so she carries Sales' 11111110.
    EXPECT_EQ(rec.rights, "11111110") << "a user of a department takes its rights";
    EXPECT_TRUE(rec.encryptMsg);
    EXPECT_EQ(rec.maxFileSizeMb, 3);
    EXPECT_TRUE(rec.serverAddresses.ends_with("\r\n"));
    const auto directory = parseDirectoryText(answer.payload1);
    ASSERT_EQ(directory.size(), 2u);
    EXPECT_EQ(directory[0].userId, "alice");
    EXPECT_EQ(directory[0].deptName, "Sales");
    EXPECT_EQ(directory[1].deptId, "0");
    EXPECT_EQ(directory[1].deptName, "Others");
    // The online list is built with alice still Offline, and no other connection is signed in.
    EXPECT_EQ(answer.payload2, "alice\tOffline\r\n") << "the first user sees only itself, still Offline";
}

TEST_F(SignInTest, ReloginGetsNoDirectoryButTheOnlineList) {
    Received answer;
    auto alice = signIn("alice", "secret", &answer, 1);
    // relogin 1 leaves the directory out, length zero and empty payload1, but still sends the
    // online list.
    EXPECT_EQ(recordOf<SucLogRec>(answer).directoryLength, 0);
    EXPECT_TRUE(answer.payload1.empty());
    EXPECT_EQ(answer.payload2, "alice\tOffline\r\n");
}

struct RefusalCase {
    const char* name;
    std::string userId;
    std::string password;
    std::string reason;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedSignInTest : public SignInTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedSignInTest, GetsFailLogThenKikOutAndStaysOpen) {
    auto client = connect();
    // After faillog and a kikout whose reason is "faillog", the socket must stay open for at least
    // 300 ms, and the same connection then signs in as bob.
    client->send(login(GetParam().userId, GetParam().password));
    const auto fail = client->receive();
    ASSERT_TRUE(fail);
    ASSERT_EQ(fail->command, Command::FailLog);
    EXPECT_EQ(recordOf<FailLogRec>(*fail).reason, GetParam().reason);
    const auto kick = client->receive();
    ASSERT_TRUE(kick);
    ASSERT_EQ(kick->command, Command::KikOut);
    EXPECT_EQ(recordOf<KickRec>(*kick).reason, "faillog");
    EXPECT_FALSE(client->closedByServer(std::chrono::milliseconds(300)));
    client->send(login("bob", "pw"));
    const auto second = client->receive();
    ASSERT_TRUE(second) << "the same connection may sign in again";
    EXPECT_EQ(second->command, Command::SucLog);
}

// The password check keeps case while the id lookup does not, and an unknown user gets a different
// reason than a wrong password.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSignInTest,
    ::testing::Values(RefusalCase{"wrong_password", "alice", "wrong", "invalid password"},
                      RefusalCase{"unknown_user", "nobody", "x", "invalid username"},
                      RefusalCase{"password_in_other_case", "alice", "SECRET", "invalid password"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, DisabledAccountIsRefusedAsUnknownAndLeftOutOfTheDirectory) {
    QString error;
    ASSERT_TRUE(store().setDisabled(QStringLiteral("bob"), true, &error));
    auto client = connect();
    client->send(login("bob", "pw"));
    const auto fail = client->receive();
    ASSERT_TRUE(fail && fail->command == Command::FailLog);
    // A disabled account is answered with the same reason as an unknown one.
    EXPECT_EQ(recordOf<FailLogRec>(*fail).reason, "invalid username");
    Received answer;
    auto alice = signIn("alice", "secret", &answer);
    const auto directory = parseDirectoryText(answer.payload1);
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_EQ(directory[0].userId, "alice");
}

TEST_F(SignInTest, CipherTextThatIsNotValidIsAWrongPassword) {
    auto client = connect();
    // A password field the cipher cannot decode counts as a wrong password rather than a malformed
    // message.
    client->send(buildLogin({"alice", "not base64!", 0}));
    const auto fail = client->receive();
    ASSERT_TRUE(fail && fail->command == Command::FailLog);
    EXPECT_EQ(recordOf<FailLogRec>(*fail).reason, "invalid password");
}

TEST_F(SignInTest, RepeatedSignInInOtherCaseThrowsTheEarlierSessionOut) {
    auto bob = signIn("bob", "pw");
    auto first = signIn("alice", "secret");
    Received answer;
    // "ALICE" matches alice's account, so this sign-in replaces the session in first.
    auto second = signIn("ALICE", "secret", &answer);

    const auto kick = first->receiveCommand(Command::KikOut);
    ASSERT_TRUE(kick);
    EXPECT_EQ(recordOf<KickRec>(*kick).reason,
              "You have been signed out because you sign in at another location.");
    // The earlier session receives the kikout text and is then closed by the server.
    EXPECT_TRUE(first->closedByServer());

    const auto offline = bob->receiveCommand(Command::Status);
    ASSERT_TRUE(offline);
    // bob sees the replaced session go Offline, and the new session's online list names it with
    // the id as typed, "ALICE".
    EXPECT_EQ(recordOf<StatusRec>(*offline), (StatusRec{"alice", "Offline"}));
    EXPECT_NE(answer.payload2.find("ALICE\tOffline\r\n"), std::string::npos);

    // Messages for alice now reach the new session.
    second->send(buildStatus({"ALICE", "Busy"}));
    // A status from the new session reaches bob with the id as the new session wrote it.
    const auto busy = bob->receiveCommand(Command::Status);
    ASSERT_TRUE(busy);
    EXPECT_EQ(recordOf<StatusRec>(*busy), (StatusRec{"ALICE", "Busy"}));
}

TEST_F(SignInTest, PlainPasswordOfAnImportedDirectoryIsReplacedByItsHash) {
    // replacePassword stores the plain text; the first sign-in matches it and stores an argon2id
    // hash, and the second sign-in shows that "plain7" still works against that hash.
    ASSERT_TRUE(store().replacePassword(QStringLiteral("bob"), "plain7"));
    auto bob = signIn("bob", "plain7");
    const auto account = store().findAccount(QStringLiteral("bob"));
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->storedPassword.startsWith(QLatin1String("$argon2id$")));
    bob.reset();
    auto again = signIn("bob", "plain7");
}

TEST_F(SignInTest, DirectoryChangedByAnotherProcessShowsAtTheNextSignIn) {
    Received before;
    auto alice = signIn("alice", "secret", &before);
    {
        // Another store on the same database, as the admin tool is.
        auto codec = WireCodec::forName(QStringLiteral("UTF-8"));
        // A second store built from the fixture's configuration opens the same database; the scope
        // closes it before bob signs in.
        ServerStore admin(ServerStore::optionsFrom(config()), *codec, nullptr);
        QString error;
        ASSERT_TRUE(admin.open(&error)) << error.toStdString();
        UserAccount carol;
        carol.userId = QStringLiteral("carol");
        ASSERT_TRUE(admin.addUser(carol, QStringLiteral("c"), &error)) << error.toStdString();
    }
    Received after;
    auto bob = signIn("bob", "pw", &after);
    EXPECT_EQ(parseDirectoryText(before.payload1).size(), 2u);
    // bob's directory shows carol, so the server notices a change made outside it at the next
    // sign-in.
    EXPECT_EQ(parseDirectoryText(after.payload1).size(), 3u);
}

TEST_F(SignInTest, PasswordChangedByAnotherProcessRefusesTheOldPasswordAtOnce) {
    signIn("alice", "secret").reset();  // the server now remembers that this password matched
    QString error;
    // The password changes through the store while the server still remembers the earlier match;
    // the old password must be refused at once and the new one accepted.
    ASSERT_TRUE(store().setPassword("alice", "other", &error));
    auto client = connect();
    client->send(login("alice", "secret"));
    const auto fail = client->receive();
    ASSERT_TRUE(fail && fail->command == Command::FailLog);
    EXPECT_EQ(recordOf<FailLogRec>(*fail).reason, "invalid password");
    auto again = signIn("alice", "other");
}

TEST_F(SignInTest, AdministratorDisconnectTellsTheClient) {
    auto alice = signIn("alice", "secret");
    for (const auto& client : server().sessions()->registry().all())
        server().sessions()->disconnect(client->id());
    const auto kick = alice->receiveCommand(Command::KikOut);
    ASSERT_TRUE(kick);
    EXPECT_EQ(recordOf<KickRec>(*kick).reason, "You are disconnected by server.");
}

TEST_F(SignInTest, SignInAndSignOutAreLogged) {
    auto alice = signIn("alice", "secret");
    // waitForLine matches a substring of any line seen so far, so the order of logging and waiting
    // does not matter.
    EXPECT_TRUE(m_observer.waitForLine("  alice sign in."));
    alice.reset();
    EXPECT_TRUE(m_observer.waitForLine("  alice sign out."));
}

TEST_F(SignInTest, StatusGoesToEverySignedInConnectionOnlyForItsOwnUser) {
    auto alice = signIn("alice", "secret");
    auto bob = signIn("bob", "pw");
    // Connected but never signed in, so it must receive nothing.
    auto stranger = connect();

    alice->send(buildStatus({"alice", "Away"}));
    for (auto* client : {alice.get(), bob.get()}) {
        const auto status = client->receiveCommand(Command::Status);
        ASSERT_TRUE(status);
        EXPECT_EQ(recordOf<StatusRec>(*status), (StatusRec{"alice", "Away"}));
    }
    EXPECT_TRUE(stranger->quiet()) << "a connection that is not signed in learns nothing";

    // Both alice, signed in but speaking for bob, and the stranger, not signed in, are dropped,
    // and the server logs the drop.
    alice->send(buildStatus({"bob", "Offline"}));
    stranger->send(buildStatus({"bob", "Offline"}));
    EXPECT_TRUE(bob->quiet()) << "nobody may speak for another user";
    EXPECT_TRUE(m_observer.waitForLine("dropped a status for 'bob'"));
}

TEST_F(SignInTest, EndOfASignedInConnectionTellsTheOthersButARefusedOneDoesNot) {
    auto alice = signIn("alice", "secret");
    auto bob = signIn("bob", "pw");
    auto impostor = connect();
    impostor->send(login("alice", "wrong"));
    ASSERT_TRUE(impostor->receiveCommand(Command::KikOut));
    // Closing the refused connection must not send an Offline for alice, since it never signed in
    // as her.
    impostor.reset();
    EXPECT_TRUE(bob->quiet()) << "a refused attempt must not mark the real alice offline";

    alice.reset();
    // Only closing alice's real session sends Offline to bob.
    const auto offline = bob->receiveCommand(Command::Status);
    ASSERT_TRUE(offline);
    EXPECT_EQ(recordOf<StatusRec>(*offline), (StatusRec{"alice", "Offline"}));
}

TEST_F(SignInTest, OnlineListShowsTheSignedInConnectionsInAcceptOrder) {
    auto alice = signIn("alice", "secret");
    alice->send(buildStatus({"alice", "Invisible"}));
    // Waiting for alice's own status echo ensures the server applied Invisible before bob signs
    // in.
    ASSERT_TRUE(alice->receiveCommand(Command::Status));
    auto waiting = connect();
    auto refused = connect();
    refused->send(login("carol", "nope"));
    ASSERT_TRUE(refused->receiveCommand(Command::KikOut));
    Received answer;
    auto bob = signIn("bob", "pw", &answer);
    // Only alice and bob appear, in the order their connections were accepted, each with its
    // current status.
    EXPECT_EQ(answer.payload2, "alice\tInvisible\r\nbob\tOffline\r\n")
        << "connections that never signed in, or were refused, are nobody's presence";
}

}  // namespace
}  // namespace kro::test
