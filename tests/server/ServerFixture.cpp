/*
 * Runs a real server for each test on a temporary data folder and records what the server reports,
 * so tests can read or wait for it. With PostgreSQL selected, it uses a per-process database that
 * is dropped and created again before each test. SetUp reads the configuration from the data
 * folder and sets the three listening ports to 0. It then calls startServer, which reads back the
 * TCP port that connect and signIn dial. The observer's one mutex guards both the log lines and
 * the connection rows, because the server calls it while a test reads or waits.
 */
#include "ServerFixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>
#include <cstdlib>
#include <iostream>

namespace kro::test {
namespace {

// One database per test process, so tests running side by side never meet.
QString pgTestDatabase() {
    // The process id keeps the name unique per process; pid 4242 gives kro_test_4242, a plain
    // identifier that the SQL below uses without quoting.
    return QStringLiteral("kro_test_%1").arg(::getpid());
}

// Only the exact value "postgresql" selects PostgreSQL; unset or any other value keeps the
// database kind from the configuration file.
bool usePostgres() {
    const char* kind = std::getenv("KRO_TEST_DATABASE");
    return kind != nullptr && std::string(kind) == "postgresql";
}

// A fresh database for every test, so tests never see each other's rows.
bool recreatePgDatabase(int port, QString* error) {
    // A named connection keeps this admin session apart from any other Qt connection; it is
    // removed below under the same name.
    const QString name = QStringLiteral("kro-test-admin");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port);
        // Connects to the maintenance database "postgres", because a database cannot be dropped by
        // a session connected to it.
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery query(db);
            // FORCE ends sessions still attached to the old test database; because of && the
            // CREATE runs only when the DROP succeeded.
            ok =
                query.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgTestDatabase())) &&
                query.exec(QStringLiteral("CREATE DATABASE %1").arg(pgTestDatabase()));
        }
        // A failed open or a failed statement both report the connection's last error, so error
        // must not be null.
        if (!ok) *error = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

void RecordingObserver::connectionAdded(const ConnectionRow& row) {
    std::lock_guard lock(m_mutex);
    // Added and updated both overwrite by connection id, so the map holds the latest row of each
    // connection not yet removed.
    m_rows[row.connectionId] = row;
}

void RecordingObserver::connectionUpdated(const ConnectionRow& row) {
    std::lock_guard lock(m_mutex);
    m_rows[row.connectionId] = row;
}

void RecordingObserver::connectionRemoved(std::uint64_t connectionId) {
    std::lock_guard lock(m_mutex);
    m_rows.erase(connectionId);
}

void RecordingObserver::logLine(const std::string& line) {
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    }
    // Notified after the lock is released, so a waiter woken here can take the mutex at once.
    m_changed.notify_all();
}

std::vector<std::string> RecordingObserver::lines() {
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock, so the caller can iterate while the server keeps logging.
    return m_lines;
}

// The predicate scans every line seen so far, so a line logged before the call also counts; false
// only when no line contains part within the timeout.
bool RecordingObserver::waitForLine(const std::string& part, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto& line : m_lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    });
}

std::size_t RecordingObserver::rows() {
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

void ServerFixture::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    QString error;
    auto config = ServerConfig::read(m_dir.path(), &error);
    ASSERT_TRUE(config) << error.toStdString();
    m_config = *config;
    // Port 0 lets the server pick free ports, so test processes running side by side do not
    // collide; the real TCP port is read after start.
    m_config.tcpPort = 0;
    m_config.ftpPort = 0;
    m_config.udpPort = 0;
    if (usePostgres()) {
        const char* port = std::getenv("KRO_TEST_PG_PORT");
        // GTEST_SKIP returns from SetUp before any server exists; derived fixtures test IsSkipped
        // before touching the store.
        if (port == nullptr) GTEST_SKIP() << "KRO_TEST_PG_PORT names no PostgreSQL server";
        m_config.database = DatabaseKind::PostgreSql;
        m_config.dbHost = QStringLiteral("127.0.0.1");
        // atoi gives 0 for text that is not a number, which then fails at the recreate step rather
        // than here.
        m_config.dbPort = std::atoi(port);
        m_config.dbName = pgTestDatabase();
        // The database is recreated before startServer, so the server opens an empty database.
        ASSERT_TRUE(recreatePgDatabase(m_config.dbPort, &error)) << error.toStdString();
    }
    startServer();
}

void ServerFixture::TearDown() {
    m_server.reset();
}

void ServerFixture::startServer() {
    // The observer is a fixture member and outlives the server, which TearDown or stopServer
    // destroys first.
    m_server = std::make_unique<KroServer>(m_dir.path(), m_observer);
    QString error;
    const bool started = m_server->start(m_config, &error);
    if (!started) {
        // The captured log is printed before the assertion, since the error string alone may not
        // tell why the start failed.
        for (const auto& line : m_observer.lines()) std::cerr << line << '\n';
    }
    ASSERT_TRUE(started) << error.toStdString();
    // Read back after start because the configured port was 0.
    m_port = m_server->tcpPort();
}

void ServerFixture::stopServer() {
    // Destroying the server stops it; the data folder and database stay, so a later startServer
    // reopens the same data.
    m_server.reset();
}

void ServerFixture::addUser(const std::string& userId, const std::string& password, const std::string& dept,
                            const std::string& rights) {
    UserAccount user;
    user.userId = QString::fromStdString(userId);
    // The first name is derived from the id, "alice" gives "alice-first", which the sign-in answer
    // is checked against.
    user.details.firstName = QString::fromStdString(userId + "-first");
    user.deptName = QString::fromStdString(dept);
    user.rights = QString::fromStdString(rights);
    QString error;
    ASSERT_TRUE(store().addUser(user, QString::fromStdString(password), &error)) << error.toStdString();
}

void ServerFixture::addDept(const std::string& name, const std::string& rights) {
    QString error;
    ASSERT_TRUE(store().addDepartment(QString::fromStdString(name), QString::fromStdString(rights), &error))
        << error.toStdString();
}

void ConversationFixture::SetUp() {
    ServerFixture::SetUp();
    // After a skip there is no server, so store() would dereference a null pointer.
    if (IsSkipped()) return;
    for (const char* user : {"alice", "bob", "carol", "dave"}) addUser(user, "pw");
}

Buffer ConversationFixture::chat(const std::string& from, const std::string& to, const std::string& text) {
    // Names are the ids plus "-name", and every chat uses the same font and timestamp, so tests
    // can compare what arrives exactly.
    return buildChat({from, from + "-name", to, to + "-name", kChatFont, "2006-12-31 23:59:59"}, text);
}

Buffer ServerFixture::login(const std::string& userId, const std::string& password,
                            std::uint8_t relogin) const {
    // The password is enciphered with the fixture's cipher; relogin is passed through unchanged.
    return buildLogin({userId, m_cipher.EncryptText(password), relogin});
}

std::unique_ptr<TestClient> ServerFixture::connect() {
    auto client = std::make_unique<TestClient>(m_port);
    // EXPECT rather than ASSERT: the client is still returned and the test goes on, failing later
    // at send or receive.
    EXPECT_TRUE(client->connected());
    return client;
}

std::unique_ptr<TestClient> ServerFixture::signIn(const std::string& userId, const std::string& password,
                                                  Received* answer, std::uint8_t relogin) {
    auto client = connect();
    client->send(login(userId, password, relogin));
    auto reply = client->receive();
    // A reply of another command still fails the check but is copied into answer; a missing reply
    // leaves answer untouched.
    EXPECT_TRUE(reply && reply->command == Command::SucLog)
        << "sign-in of " << userId << " was not answered with suclog";
    if (reply && answer) *answer = *reply;
    return client;
}

}  // namespace kro::test
