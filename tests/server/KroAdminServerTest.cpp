// kroadmin beside a running server: a backup while messages are being stored, and imported
// accounts that sign in at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <thread>

#include "AdminProgram.h"
#include "ServerFixture.h"
#include "protocol/DirectoryText.h"

namespace kro::test {
namespace {

using namespace std::chrono_literals;

// Checks the condition, then sleeps 5 ms between checks. It returns true as soon as the condition
// holds and false once a check fails after the deadline, so the condition is always evaluated at
// least once.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 10000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One SQLite file opened on its own, as someone restoring a backup would.
class SqliteFile {
public:
    // Each instance registers its own Qt connection under a random UUID name, so several files can
    // be open side by side without sharing a connection name. The read-only option keeps the
    // inspection from writing to the backup.
    explicit SqliteFile(const QString& path) : m_name(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_open = db.open();
    }
    // Every QSqlDatabase and QSqlQuery made from this name is a local that has gone out of scope
    // by now.
    ~SqliteFile() { QSqlDatabase::removeDatabase(m_name); }

    bool open() const { return m_open; }
    // The first column of every row.
    QStringList column(const QString& sql) const {
        // A failed query records a non-fatal failure and yields an empty list.
        QSqlQuery query(QSqlDatabase::database(m_name));
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        QStringList values;
        while (query.next()) values << query.value(0).toString();
        return values;
    }

private:
    QString m_name;
    bool m_open = false;
};

class KroAdminServerTest : public ConversationFixture {
protected:
    // The fixture's server runs on port 0 (any free port), which config.ini cannot say; kroadmin
    // needs only the database, which the defaults name.
    void SetUp() override {
        // The base SetUp comes first because it supplies dataDir(). Truncate replaces any
        // config.ini already at that path.
        ConversationFixture::SetUp();
        QFile config(QDir(dataDir()).filePath(QString::fromLatin1(ServerConfig::kFileName)));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("[Server Info]\n");
    }

    AdminRun admin(const QStringList& args) {
        return runKroAdmin(QStringList{QStringLiteral("--data-dir"), dataDir()} + args);
    }

    QTemporaryDir m_files;
};

TEST_F(KroAdminServerTest, BackupWhileMessagesAreStoredIsAConsistentPrivateCopy) {
    // bob is not signed in, so alice's chats to him are stored. The first 50 are confirmed stored
    // before the backup starts; the other 350 arrive while it runs.
    auto alice = signIn("alice", "pw");
    constexpr int kBefore = 50;
    constexpr int kTotal = 400;
    const auto message = [](int i) { return "offline message " + std::to_string(i); };
    for (int i = 0; i < kBefore; ++i) alice->send(chat("alice", "bob", message(i)));
    ASSERT_TRUE(eventually([&] { return store().waitingFor("bob") == std::size_t(kBefore); }));

    // Runs at the same time as the backup, which runs in this thread. It is joined before the
    // checks so that the thread has finished with alice.
    std::thread sender([&] {
        for (int i = kBefore; i < kTotal; ++i) alice->send(chat("alice", "bob", message(i)));
    });
    const QString backup = m_files.filePath("backup.db");
    const AdminRun run = admin({"backup", backup});
    sender.join();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("database copied")) << run.out.toStdString();

    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFile::permissions(backup) & others) << "readable by its owner only";
    const SqliteFile copy(backup);
    ASSERT_TRUE(copy.open());
    EXPECT_EQ(copy.column("PRAGMA integrity_check"), QStringList{"ok"});
    // The copy must hold exactly these four accounts, in ID order.
    EXPECT_EQ(copy.column("SELECT UserLog FROM T_USER ORDER BY ID"),
              (QStringList{"alice", "bob", "carol", "dave"}));
    // A snapshot: the messages stored up to one moment, each whole, none missing in between.
    const QStringList stored = copy.column(
        "SELECT CAST(MSG AS TEXT) FROM T_UNDELIVEMSG WHERE RECEIVERID = CAST('bob' AS BLOB) ORDER BY ID");
    ASSERT_GE(stored.size(), kBefore);
    ASSERT_LE(stored.size(), kTotal);
    // Compares each row with message(i) by position, so the copy must be a prefix of the sending
    // order. For example, 173 rows must be messages 0 to 172, each complete, with none skipped.
    for (int i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].toStdString(), message(i));
}

// addUser changes the database after the first backup, so an overwrite by the second backup would
// show in the bytes.
TEST_F(KroAdminServerTest, BackupNeverReplacesAFile) {
    const QString backup = m_files.filePath("backup.db");
    ASSERT_EQ(admin({"backup", backup}).exitCode, 0);
    addUser("erin", "pw");
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();

    const AdminRun again = admin({"backup", backup});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("exists already")) << again.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == first) << "the first backup was overwritten";
}

TEST_F(KroAdminServerTest, ImportedAccountsSignInAtOnceAndOnesWithoutPasswordDoNot) {
    QFile file(m_files.filePath("users.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // erin has a password and frank has an empty field. Both rows are accepted, and the server is
    // not restarted before the sign-ins below.
    file.write("userid,password,department\r\nerin,s3cret,\r\nfrank,,\r\n");
    file.close();
    const AdminRun run = admin({"import-users", file.fileName()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    Received answer;
    auto erin = signIn("erin", "s3cret", &answer);
    std::vector<std::string> listed;
    // The directory text in erin's sign-in answer must list the two new accounts after the
    // existing four.
    for (const auto& entry : parseDirectoryText(answer.payload1)) listed.push_back(entry.userId);
    EXPECT_EQ(listed, (std::vector<std::string>{"alice", "bob", "carol", "dave", "erin", "frank"}))
        << "the directory shows the new accounts";
    // Each guess uses a new connection. Neither the empty password nor "pw" may reach SucLog.
    for (const char* guess : {"", "pw"}) {
        auto frank = connect();
        frank->send(login("frank", guess));
        const auto refused = frank->receive();
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->command, Command::SucLog) << "frank signed in with '" << guess << "'";
    }
}

// No server runs here; the config alone names PostgreSQL. The run must fail with exit code 1, name
// pg_dump with the configured port and database in stderr, and leave no backup file.
TEST(KroAdminBackup, OnPostgreSqlNamesPgDumpAndTheDatabase) {
    QTemporaryDir data;
    QFile config(QDir(data.path()).filePath("config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[Server Info]\nDatabase=postgresql\nDbName=corp_directory\nDbPort=5999\n");
    config.close();
    const AdminRun run =
        runKroAdmin({"--data-dir", data.path(), "backup", QDir(data.path()).filePath("backup.db")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("pg_dump")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--port=5999 corp_directory")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath("backup.db")));
}

}  // namespace
}  // namespace kro::test
