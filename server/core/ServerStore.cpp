/*
 * Keeps the user directory, the departments and the offline messages in an SQL database reached
 * through Qt, either SQLite or PostgreSQL. Each thread gets its own named connection, opened on
 * first use, and open creates the schema. Every change to users or departments bumps
 * directory_version in kro_meta inside the change's own transaction, and directoryText rebuilds
 * its cached wire text whenever that number has moved. Offline messages are kept as raw bytes and
 * found by an upper-cased receiver key.
 */
#include "server/core/ServerStore.h"

#include <QFile>
#include <QSqlError>
#include <QUuid>

#include <atomic>
#include <map>

#include "protocol/ConversationRecords.h"
#include "protocol/DirectoryText.h"
#include "protocol/PasswordRule.h"
#include "protocol/WireTexts.h"
#include "server/core/PasswordHash.h"
#include "server/core/SqlTransaction.h"
#include "server/core/UserIdRule.h"

namespace kro::server {
namespace {

// The schema this code writes; open refuses a database whose stored schema_version is higher.
constexpr int kSchemaVersion = 1;
// Rights given when neither the account nor its department has any, and to departments created by
// addUsers.
constexpr const char* kDefaultRights = "11111111";
// Department id and name put in the directory for a user whose DeptID does not name an existing
// group.
constexpr const char* kNoDepartmentId = "0";
constexpr const char* kNoDepartmentName = "Others";

// Fills the placeholders of a schema statement for the database in use. %AUTOID% becomes BIGSERIAL
// PRIMARY KEY on PostgreSQL and INTEGER PRIMARY KEY AUTOINCREMENT on SQLite, and %BYTES% becomes
// BYTEA or BLOB.
QString schemaSql(const char* sql, DatabaseKind kind) {
    QString text = QString::fromLatin1(sql);
    const bool pg = kind == DatabaseKind::PostgreSql;
    text.replace(QLatin1String("%AUTOID%"), pg ? QLatin1String("BIGSERIAL PRIMARY KEY")
                                               : QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"));
    text.replace(QLatin1String("%BYTES%"), pg ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
    return text;
}

// Version 1: the three tables of the directory and the offline store, and the store's own notes.
constexpr const char* kSchemaV1[] = {
    "CREATE TABLE IF NOT EXISTS kro_meta (name VARCHAR(40) PRIMARY KEY, value VARCHAR(40) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS T_GROUP (ID %AUTOID%, GroupName VARCHAR(50) NOT NULL, Rights VARCHAR(50))",
    "CREATE TABLE IF NOT EXISTS T_USER (ID %AUTOID%, UserLog VARCHAR(50) NOT NULL, FirstName VARCHAR(50), "
    "LastName VARCHAR(50), PassWd VARCHAR(255), DeptID VARCHAR(50), Rights VARCHAR(50), Gender VARCHAR(10), "
    "JobTitle VARCHAR(20), EMail VARCHAR(50), Address VARCHAR(50), PostCode VARCHAR(50), HandSet "
    "VARCHAR(50), "
    "Phone VARCHAR(50), State VARCHAR(50), City VARCHAR(50), Fax VARCHAR(50), Disable INTEGER NOT NULL "
    "DEFAULT 0, "
    "Birthday VARCHAR(20), Remark VARCHAR(255))",
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_user_log ON T_USER (UPPER(UserLog))",
    "CREATE TABLE IF NOT EXISTS T_UNDELIVEMSG (ID %AUTOID%, SENDERID %BYTES%, SENDERNAME %BYTES%, "
    "RECEIVERID %BYTES%, RECEIVERKEY %BYTES%, RECEIVERNAME %BYTES%, MSGTYPE VARCHAR(10) NOT NULL, MSG "
    "%BYTES%, "
    "SENDTIME %BYTES%, MultiChatID %BYTES%, MEMBERS %BYTES%, FILENAME %BYTES%, REGFILENAME %BYTES%)",
    "CREATE INDEX IF NOT EXISTS ix_undelivered_receiver ON T_UNDELIVEMSG (RECEIVERKEY)",
};

// The columns of T_USER that hold a user's details, in the order of the details' fields.
const QStringList kDetailColumns = {"FirstName", "LastName", "Gender",  "JobTitle", "EMail",
                                    "Address",   "PostCode", "HandSet", "Phone",    "State",
                                    "City",      "Birthday", "Remark",  "Fax"};

// Binds the details in the order of kUserDetailFields, which must match the order of
// kDetailColumns because the SQL lists those columns. A field added to one needs the other at the
// same position.
void bindDetails(SqlStatement& statement, const UserDetailsOf<QString>& details) {
    for (const auto field : kUserDetailFields<QString>) statement.bind(details.*field);
}

// Copies the bytes as they are, with no text conversion, so wire texts go into the byte columns
// unchanged and text() reads them back the same.
QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
std::string text(const QVariant& value) {
    return value.toByteArray().toStdString();
}

// Routing compares ids upper-cased byte by byte; the stored key follows the same rule.
QByteArray receiverKey(const std::string& receiverId) {
    // Only ASCII a to z change: "bob" becomes "BOB". Bytes outside that range, including those of
    // multi-byte characters, stay as they are, so two ids that differ there are two receivers.
    QByteArray key = bytes(receiverId);
    for (auto& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

// Inserts the row only when the name is missing, so running this at each open keeps a value
// already stored. The name is bound twice, once for the value and once for the NOT EXISTS test.
bool insertMetaDefault(const QSqlDatabase& db, const LogSink& log, const char* name, const QString& value) {
    SqlStatement insert(db,
                        QStringLiteral("INSERT INTO kro_meta (name, value) SELECT ?, ? WHERE NOT EXISTS "
                                       "(SELECT 1 FROM kro_meta WHERE name = ?)"),
                        log);
    return insert.bind(QString::fromLatin1(name)).bind(value).bind(QString::fromLatin1(name)).exec();
}

// Gives no value both when the query fails and when the row is missing.
std::optional<QString> metaValue(const QSqlDatabase& db, const LogSink& log, const char* name) {
    SqlStatement select(db, QStringLiteral("SELECT value FROM kro_meta WHERE name = ?"), log);
    if (!select.bind(QString::fromLatin1(name)).exec() || !select.next()) return std::nullopt;
    return select.text(0);
}

// Changes an existing row only; the rows are made by createSchema.
bool setMetaValue(const QSqlDatabase& db, const LogSink& log, const char* name, const QString& value) {
    SqlStatement update(db, QStringLiteral("UPDATE kro_meta SET value = ? WHERE name = ?"), log);
    return update.bind(value).bind(QString::fromLatin1(name)).exec();
}

void setError(QString* error, const QString& message) {
    if (error) *error = message;
}

// Returns false so that callers can write return fail(...).
bool fail(QString* error, const QString& message) {
    setError(error, message);
    return false;
}

bool checkRights(const QString& rights, QString* error) {
    if (isValidRightsText(rights.toStdString())) return true;
    return fail(error, QStringLiteral("rights '%1' must be up to 9 characters of 0 and 1").arg(rights));
}

}  // namespace

ServerStore::Options ServerStore::optionsFrom(const ServerConfig& config) {
    return {config.database, config.databaseFilePath(), config.dbHost, config.dbPort, config.dbName,
            config.dbUser};
}

// The prefix carries a fresh UUID, so the connections of two stores in one process never share a
// name.
ServerStore::ServerStore(Options options, WireCodec codec, LogSink log)
    : m_options(std::move(options)),
      m_codec(std::move(codec)),
      m_log(std::move(log)),
      m_connectionPrefix(QStringLiteral("kro-store-") + QUuid::createUuid().toString(QUuid::Id128)) {}

ServerStore::~ServerStore() {
    // Removes every connection made by any thread, using the names gathered by connection().
    std::lock_guard lock(m_connectionsMutex);
    for (const QString& name : m_connectionNames) QSqlDatabase::removeDatabase(name);
}

bool ServerStore::openConnection(QSqlDatabase& db, QString* error) {
    const bool sqlite = m_options.kind == DatabaseKind::Sqlite;
    if (sqlite) {
        db.setDatabaseName(m_options.sqliteFile);
        // SQLite waits up to 10000 ms for a lock held by another connection before a statement
        // fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setHostName(m_options.host);
        db.setPort(m_options.port);
        db.setDatabaseName(m_options.name);
        db.setUserName(m_options.user);
    }
    if (!db.open()) {
        setError(error, QStringLiteral("cannot open the database: %1").arg(db.lastError().text()));
        return false;
    }
    if (sqlite) {
        // The file holds the directory: only its owner may read it.
        QFile::setPermissions(m_options.sqliteFile, QFile::ReadOwner | QFile::WriteOwner);
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            SqlStatement(db, QString::fromLatin1(pragma), m_log).exec();
        }
    }
    return true;
}

namespace {

// A number that no other thread of the process ever has, not even a later one: system thread ids
// come back after a thread ends, and a connection must never pass to another thread.
quint64 threadSerial() {
    static std::atomic<quint64> next{1};
    // Set once per thread, on its first call, from a counter that only grows.
    thread_local const quint64 serial = next++;
    return serial;
}

}  // namespace

// Looks up the calling thread's connection by name and creates it on first use, recording the name
// under the mutex for the destructor. A connection that fails to open is logged and still returned
// closed. Later calls on this thread then find it by name and do not try to open it again; open()
// is where that case is detected.
QSqlDatabase ServerStore::connection() {
    const QString name = m_connectionPrefix + '-' + QString::number(threadSerial());
    if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(
        m_options.kind == DatabaseKind::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    {
        std::lock_guard lock(m_connectionsMutex);
        m_connectionNames.insert(name);
    }
    QString error;
    if (!openConnection(db, &error) && m_log) m_log(error.toStdString());
    return db;
}

bool ServerStore::open(QString* error) {
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        QString reason;
        // Calls openConnection again only to get a reason for the error text, and returns false in
        // any case.
        openConnection(db, &reason);
        setError(error, reason.isEmpty() ? QStringLiteral("cannot open the database") : reason);
        return false;
    }
    return createSchema(db, error);
}

// Every statement is IF NOT EXISTS and every meta row is inserted only when missing, so this runs
// at each open without changing existing data. All of it is one transaction, and any failure
// returns before the commit.
bool ServerStore::createSchema(QSqlDatabase& db, QString* error) {
    SqlTransaction transaction(db);
    for (const char* sql : kSchemaV1) {
        if (!SqlStatement(db, schemaSql(sql, m_options.kind), m_log).exec()) {
            setError(error, QStringLiteral("cannot create the tables: %1").arg(db.lastError().text()));
            return false;
        }
    }
    const bool defaults = insertMetaDefault(db, m_log, "schema_version", QString::number(kSchemaVersion)) &&
                          insertMetaDefault(db, m_log, "directory_version", QStringLiteral("0")) &&
                          insertMetaDefault(db, m_log, "stored_texts_enciphered", QStringLiteral("1"));
    const auto version = metaValue(db, m_log, "schema_version");
    if (!defaults || !version) {
        setError(error, QStringLiteral("cannot read the schema version"));
        return false;
    }
    // A stored schema_version of 2 against kSchemaVersion 1 stops the open.
    if (version->toInt() > kSchemaVersion) {
        setError(error,
                 QStringLiteral("the database was made by a newer KRO server (schema %1)").arg(*version));
        return false;
    }
    if (!transaction.commit()) {
        setError(error, QStringLiteral("cannot create the tables: %1").arg(db.lastError().text()));
        return false;
    }
    return true;
}

// Matches the id without regard to case, through UPPER on both sides. The department is joined by
// comparing the numeric group ID, cast to text, with the textual DeptID. A user without a matching
// group still comes back, with no group name.
std::optional<SignInAccount> ServerStore::findAccount(const QString& userId) {
    const QSqlDatabase db = connection();
    SqlStatement select(
        db,
        QStringLiteral("SELECT u.UserLog, u.FirstName, u.Rights, u.PassWd, u.Disable, g.GroupName "
                       "FROM T_USER u LEFT JOIN T_GROUP g ON CAST(g.ID AS VARCHAR(20)) = u.DeptID "
                       "WHERE UPPER(u.UserLog) = UPPER(?)"),
        m_log);
    if (!select.bind(userId).exec() || !select.next()) return std::nullopt;
    // The fields are UserLog, FirstName, Rights, GroupName and PassWd, then the Disable flag as a
    // bool.
    return SignInAccount{select.text(0), select.text(1), select.text(2),
                         select.text(5), select.text(3), select.number(4) != 0};
}

bool ServerStore::replacePassword(const QString& userId, const std::string& hash) {
    SqlStatement update(
        connection(), QStringLiteral("UPDATE T_USER SET PassWd = ? WHERE UPPER(UserLog) = UPPER(?)"), m_log);
    return update.bindSecret(QString::fromStdString(hash)).bind(userId).exec();
}

qint64 ServerStore::directoryVersion(const QSqlDatabase& db) {
    const auto value = metaValue(db, m_log, "directory_version");
    // Returns -1 when the version cannot be read; directoryText then rebuilds on every call.
    return value ? value->toLongLong() : -1;
}

// The value is text, so it is cast to an integer, raised by one and cast back: "41" becomes "42".
// Callers run this inside the transaction of their change.
bool ServerStore::bumpDirectoryVersion(const QSqlDatabase& db) {
    SqlStatement bump(
        db,
        QStringLiteral("UPDATE kro_meta SET value = CAST(CAST(value AS INTEGER) + 1 AS VARCHAR(40)) "
                       "WHERE name = 'directory_version'"),
        m_log);
    return bump.exec();
}

// Loads all groups into a map first, then reads each enabled user in ID order and turns its texts
// into wire form. The details start at column 2 and follow kUserDetailFields. If the groups query
// fails, every user falls under Others; if the users query fails, the result is empty.
std::string ServerStore::buildDirectory(const QSqlDatabase& db) {
    std::map<qint64, QString> departments;
    SqlStatement groups(db, QStringLiteral("SELECT ID, GroupName FROM T_GROUP"), m_log);
    if (groups.exec()) {
        while (groups.next()) departments[groups.number(0)] = groups.text(1);
    }
    SqlStatement users(db,
                       QStringLiteral("SELECT UserLog, DeptID, %1 FROM T_USER WHERE Disable = 0 ORDER BY ID")
                           .arg(kDetailColumns.join(QStringLiteral(", "))),
                       m_log);
    std::string directory;
    if (!users.exec()) return directory;
    const auto wire = [this, &users](int column) { return m_codec.toWire(users.text(column)); };
    while (users.next()) {
        DirectoryEntry entry;
        entry.userId = wire(0);
        entry.displayName = entry.userId;  // the server speaks English: the id is the display name
        bool numeric = false;
        const qint64 deptId = users.text(1).toLongLong(&numeric);
        // DeptID must be a number that names a loaded group. "7" with group 7 called Sales gives
        // deptId "7" and Sales; an empty or unknown DeptID gives "0" and Others.
        const auto department = numeric ? departments.find(deptId) : departments.end();
        entry.deptId = department != departments.end() ? wire(1) : kNoDepartmentId;
        entry.deptName =
            department != departments.end() ? m_codec.toWire(department->second) : kNoDepartmentName;
        entry.disabled = "False";
        int column = 2;
        for (const auto field : kUserDetailFields<std::string>) entry.details.*field = wire(column++);
        appendDirectoryLine(directory, entry);
    }
    return directory;
}

// The version is read before the lock and compared with the one the cached text was built for, and
// a changed or unreadable version rebuilds the text. Callers get a shared pointer, so a text
// already handed out stays valid when the cache is replaced.
std::shared_ptr<const std::string> ServerStore::directoryText() {
    const QSqlDatabase db = connection();
    const qint64 version = directoryVersion(db);
    std::lock_guard lock(m_directoryMutex);
    if (!m_directoryText || version != m_directoryVersion || version < 0) {
        m_directoryText = std::make_shared<const std::string>(buildDirectory(db));
        m_directoryVersion = version;
    }
    return m_directoryText;
}

// The texts go in as raw bytes. RECEIVERKEY holds the upper-cased receiver id, the column that
// waitingFor and storedFor search.
bool ServerStore::storeMessage(const StoredMessage& m) {
    SqlStatement insert(
        connection(),
        QStringLiteral("INSERT INTO T_UNDELIVEMSG (SENDERID, SENDERNAME, RECEIVERID, RECEIVERKEY, "
                       "RECEIVERNAME, MSGTYPE, MSG, SENDTIME, MultiChatID, MEMBERS, FILENAME, "
                       "REGFILENAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        m_log);
    insert.bind(bytes(m.senderId)).bind(bytes(m.senderName)).bind(bytes(m.receiverId));
    insert.bind(receiverKey(m.receiverId)).bind(bytes(m.receiverName)).bind(QString::fromStdString(m.type));
    insert.bind(bytes(m.msg)).bind(bytes(m.sendTime)).bind(bytes(m.multiChatId)).bind(bytes(m.members));
    insert.bind(bytes(m.fileName)).bind(bytes(m.storedFileName));
    return insert.exec();
}

bool ServerStore::accountExists(const std::string& wireUserId) {
    // The wire id is decoded with the store's codec before the lookup.
    return userExists(connection(), m_codec.fromWire(wireUserId));
}

std::optional<std::size_t> ServerStore::waitingFor(const std::string& receiverId) {
    SqlStatement count(connection(),
                       QStringLiteral("SELECT COUNT(*) FROM T_UNDELIVEMSG WHERE RECEIVERKEY = ?"), m_log);
    // Counts by receiver key, so "bob" and "BOB" share one count.
    if (!count.bind(receiverKey(receiverId)).exec() || !count.next()) return std::nullopt;
    return static_cast<std::size_t>(count.number(0));
}

// Lists each stored file name of a waiting FILE message once, even when several messages name it.
std::optional<std::vector<std::string>> ServerStore::offeredFileNames() {
    SqlStatement select(connection(),
                        QStringLiteral("SELECT DISTINCT REGFILENAME FROM T_UNDELIVEMSG WHERE MSGTYPE = 'FILE'"), m_log);
    if (!select.exec()) return std::nullopt;
    std::vector<std::string> names;
    while (select.next()) names.push_back(text(select.value(0)));
    return names;
}

// Reads one page of a receiver's messages in ID order. afterId is the last ID already read, 0 for
// the first page, and limit caps the page: afterId 0 with limit 100 gives the 100 lowest waiting
// IDs, and the next call passes the last of them.
std::optional<std::vector<StoredMessage>> ServerStore::storedFor(const std::string& receiverId,
                                                                 qint64 afterId, std::size_t limit) {
    SqlStatement select(
        connection(),
        QStringLiteral("SELECT ID, MSGTYPE, SENDERID, SENDERNAME, RECEIVERID, RECEIVERNAME, MSG, "
                       "SENDTIME, MultiChatID, MEMBERS, FILENAME, REGFILENAME FROM T_UNDELIVEMSG "
                       "WHERE RECEIVERKEY = ? AND ID > ? ORDER BY ID LIMIT ?"),
        m_log);
    if (!select.bind(receiverKey(receiverId)).bind(afterId).bind(static_cast<qint64>(limit)).exec()) {
        return std::nullopt;
    }
    std::vector<StoredMessage> messages;
    while (select.next()) {
        // Field order: ID, type, sender id and name, receiver id and name, text, time, multi-chat
        // id, members, file name, stored file name.
        messages.push_back({select.number(0), select.text(1).toStdString(), text(select.value(2)),
                            text(select.value(3)), text(select.value(4)), text(select.value(5)),
                            text(select.value(6)), text(select.value(7)), text(select.value(8)),
                            text(select.value(9)), text(select.value(10)), text(select.value(11))});
    }
    return messages;
}

// Deletes by ID in one transaction, so a failure on any ID returns before the commit; an empty
// list returns true without a connection.
bool ServerStore::removeStored(const std::vector<qint64>& ids) {
    if (ids.empty()) return true;
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    for (const qint64 id : ids) {
        SqlStatement remove(db, QStringLiteral("DELETE FROM T_UNDELIVEMSG WHERE ID = ?"), m_log);
        if (!remove.bind(id).exec()) return false;
    }
    return transaction.commit();
}

bool ServerStore::storedTextsEnciphered() {
    const auto value = metaValue(connection(), m_log, "stored_texts_enciphered");
    // A missing row counts as enciphered; only the value "0" means plain.
    return !value || *value != QLatin1String("0");
}

// Rewrites the text of every waiting MSG and MULTIMSG message with the cipher, enciphering or
// deciphering. The new texts are collected while the SELECT is read and written afterwards. A text
// the cipher refuses, or one that would grow beyond kMaxWordPayload, is logged and kept as it is.
// The updates and the new flag value share one transaction, and a failed step returns before the
// commit.
bool ServerStore::convertStoredTexts(bool encipher, const TextCipher& cipher) {
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    SqlStatement select(
        db, QStringLiteral("SELECT ID, MSG FROM T_UNDELIVEMSG WHERE MSGTYPE = 'MSG' OR MSGTYPE = 'MULTIMSG'"),
        m_log);
    if (!select.exec()) return false;
    std::vector<std::pair<qint64, std::string>> converted;
    while (select.next()) {
        const std::string msg = text(select.value(1));
        try {
            std::string result = encipher ? cipher.EncryptText(msg) : cipher.DecryptText(msg);
            if (result.size() > kMaxWordPayload) {
                if (m_log)
                    m_log("stored message " + std::to_string(select.number(0)) + " left as it is: too long");
                continue;
            }
            converted.emplace_back(select.number(0), std::move(result));
        } catch (const CipherError& error) {
            // A text that is not in the form the flag says stays as it is rather than turning to garbage.
            if (m_log)
                m_log("stored message " + std::to_string(select.number(0)) +
                      " left as it is: " + error.what());
        }
    }
    for (const auto& [id, msg] : converted) {
        SqlStatement update(db, QStringLiteral("UPDATE T_UNDELIVEMSG SET MSG = ? WHERE ID = ?"), m_log);
        if (!update.bind(bytes(msg)).bind(id).exec()) return false;
    }
    if (!setMetaValue(db, m_log, "stored_texts_enciphered",
                      encipher ? QStringLiteral("1") : QStringLiteral("0"))) {
        return false;
    }
    return transaction.commit();
}

bool ServerStore::changePassword(const QString& userId, const QString& password) {
    // An unknown user returns false before any hash is computed.
    if (!userExists(connection(), userId)) return false;
    return replacePassword(userId, hashPassword(password.toStdString()));
}

// Takes the details from their wire form and updates the row of the user named by the wire id. The
// bound values follow the order of the SET list, with Birthday last when present and the user id
// after it.
bool ServerStore::changeDetails(const ChgInfoRec& d) {
    const QSqlDatabase db = connection();
    const UserDetailsOf<QString> details = m_codec.fromWire(d.details);
    SqlTransaction transaction(db);
    // A blank birthday leaves the stored one untouched rather than clearing it.
    const bool withBirthday = !details.birthday.trimmed().isEmpty();
    SqlStatement update(
        db,
        QStringLiteral("UPDATE T_USER SET Gender = ?, JobTitle = ?, FirstName = ?, LastName = ?, "
                       "EMail = ?, Address = ?, PostCode = ?, HandSet = ?, Phone = ?, State = ?, "
                       "City = ?, Remark = ?, Fax = ?%1 WHERE UPPER(UserLog) = UPPER(?)")
            .arg(withBirthday ? QStringLiteral(", Birthday = ?") : QString()),
        m_log);
    update.bind(details.gender).bind(details.jobTitle).bind(details.firstName).bind(details.lastName);
    update.bind(details.email).bind(details.address).bind(details.postCode).bind(details.handSet);
    update.bind(details.phone).bind(details.state).bind(details.city).bind(details.remark).bind(details.fax);
    if (withBirthday) update.bind(details.birthday);
    update.bind(m_codec.fromWire(d.userId));
    // No changed row means no such user, and the call returns false before the commit.
    if (!update.exec() || update.rowsAffected() < 1 || !bumpDirectoryVersion(db)) return false;
    return transaction.commit();
}

// The lowest ID wins when several groups carry the name.
std::optional<Department> ServerStore::findDepartment(const QSqlDatabase& db, const QString& name) {
    SqlStatement select(
        db, QStringLiteral("SELECT ID, GroupName, Rights FROM T_GROUP WHERE GroupName = ? ORDER BY ID"),
        m_log);
    if (!select.bind(name).exec() || !select.next()) return std::nullopt;
    return Department{select.number(0), select.text(1), select.text(2)};
}

bool ServerStore::userExists(const QSqlDatabase& db, const QString& userId) {
    // Case-insensitive through UPPER, like every lookup of UserLog here.
    SqlStatement select(db, QStringLiteral("SELECT 1 FROM T_USER WHERE UPPER(UserLog) = UPPER(?)"), m_log);
    return select.bind(userId).exec() && select.next();
}

// A blank name is refused before the database is touched; the duplicate check and the insert run
// in one transaction.
bool ServerStore::addDepartment(const QString& name, const QString& rights, QString* error) {
    if (name.trimmed().isEmpty()) return fail(error, QStringLiteral("a department needs a name"));
    if (!checkRights(rights, error)) return false;
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    if (findDepartment(db, name)) {
        return fail(error, QStringLiteral("department '%1' exists already").arg(name));
    }
    SqlStatement insert(db, QStringLiteral("INSERT INTO T_GROUP (GroupName, Rights) VALUES (?, ?)"), m_log);
    if (!insert.bind(name).bind(rights).exec() || !bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("department '%1' could not be stored").arg(name));
    }
    return true;
}

std::vector<Department> ServerStore::listDepartments() {
    std::vector<Department> departments;
    SqlStatement select(connection(), QStringLiteral("SELECT ID, GroupName, Rights FROM T_GROUP ORDER BY ID"),
                        m_log);
    if (select.exec()) {
        while (select.next()) departments.push_back({select.number(0), select.text(1), select.text(2)});
    }
    return departments;
}

std::optional<std::size_t> ServerStore::departmentCount() {
    SqlStatement count(connection(), QStringLiteral("SELECT COUNT(*) FROM T_GROUP"), m_log);
    if (!count.exec() || !count.next()) return std::nullopt;
    return static_cast<std::size_t>(count.number(0));
}

std::optional<std::size_t> ServerStore::userCount() {
    SqlStatement count(connection(), QStringLiteral("SELECT COUNT(*) FROM T_USER"), m_log);
    if (!count.exec() || !count.next()) return std::nullopt;
    return static_cast<std::size_t>(count.number(0));
}

// Writes the rights to the group and to every user whose DeptID is that group's ID as text,
// replacing any rights those users had of their own.
bool ServerStore::setDepartmentRights(const QString& name, const QString& rights, QString* error) {
    if (!checkRights(rights, error)) return false;
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    const auto department = findDepartment(db, name);
    if (!department) return fail(error, QStringLiteral("there is no department '%1'").arg(name));
    SqlStatement group(db, QStringLiteral("UPDATE T_GROUP SET Rights = ? WHERE ID = ?"), m_log);
    SqlStatement users(db, QStringLiteral("UPDATE T_USER SET Rights = ? WHERE DeptID = ?"), m_log);
    if (!group.bind(rights).bind(department->id).exec() ||
        !users.bind(rights).bind(QString::number(department->id)).exec() || !bumpDirectoryVersion(db) ||
        !transaction.commit()) {
        return fail(error, QStringLiteral("the rights of '%1' could not be stored").arg(name));
    }
    return true;
}

bool ServerStore::updateDepartment(const QString& name, const QString& newName, const QString& rights,
                                   QString* error) {
    if (newName.trimmed().isEmpty()) return fail(error, QStringLiteral("a department needs a name"));
    if (!checkRights(rights, error)) return false;
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    const auto department = findDepartment(db, name);
    if (!department) return fail(error, QStringLiteral("there is no department '%1'").arg(name));
    // A clash with the same ID is the department itself, so renaming to the current name, or
    // changing only the rights, passes.
    const auto clash = findDepartment(db, newName);
    if (clash && clash->id != department->id) {
        return fail(error, QStringLiteral("department '%1' exists already").arg(newName));
    }
    SqlStatement group(db, QStringLiteral("UPDATE T_GROUP SET GroupName = ?, Rights = ? WHERE ID = ?"),
                       m_log);
    SqlStatement users(db, QStringLiteral("UPDATE T_USER SET Rights = ? WHERE DeptID = ?"), m_log);
    if (!group.bind(newName).bind(rights).bind(department->id).exec() ||
        !users.bind(rights).bind(QString::number(department->id)).exec() || !bumpDirectoryVersion(db) ||
        !transaction.commit()) {
        return fail(error, QStringLiteral("department '%1' could not be stored").arg(newName));
    }
    return true;
}

// With moveTo, its users go to that department, which must exist and differ from the one being
// deleted; without it, the users are deleted along with it. Users are moved or removed before the
// group row goes, all in one transaction.
bool ServerStore::deleteDepartment(const QString& name, const std::optional<QString>& moveTo,
                                   QString* error) {
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    const auto department = findDepartment(db, name);
    if (!department) return fail(error, QStringLiteral("there is no department '%1'").arg(name));
    const QString id = QString::number(department->id);
    if (moveTo) {
        const auto target = findDepartment(db, *moveTo);
        if (!target || target->id == department->id) {
            return fail(error, QStringLiteral("   is not a valid department name: '%1'").arg(*moveTo));
        }
        SqlStatement move(db, QStringLiteral("UPDATE T_USER SET DeptID = ? WHERE DeptID = ?"), m_log);
        if (!move.bind(QString::number(target->id)).bind(id).exec()) {
            return fail(error, QStringLiteral("the users of '%1' could not be moved").arg(name));
        }
    } else {
        SqlStatement remove(db, QStringLiteral("DELETE FROM T_USER WHERE DeptID = ?"), m_log);
        if (!remove.bind(id).exec()) {
            return fail(error, QStringLiteral("the users of '%1' could not be deleted").arg(name));
        }
    }
    SqlStatement remove(db, QStringLiteral("DELETE FROM T_GROUP WHERE ID = ?"), m_log);
    if (!remove.bind(department->id).exec() || !bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("department '%1' could not be deleted").arg(name));
    }
    return true;
}

// Checks the id, its length and the password before opening a transaction, then refuses an id that
// already exists in any case. Rights come from the account, else from its department, else
// kDefaultRights, and are checked only after that choice.
bool ServerStore::addUser(const UserAccount& user, const QString& password, QString* error) {
    if (const auto problem = userIdProblem(user.userId)) return fail(error, *problem);
    // The limit is in UTF-8 bytes: ten two-byte characters make 20 and pass, eleven make 22 and
    // are refused.
    if (user.userId.toUtf8().size() > 20) {
        return fail(error, QStringLiteral("user id '%1' is longer than 20 characters").arg(user.userId));
    }
    if (const auto problem = passwordProblem(password.toStdString())) {
        return fail(error, QString::fromStdString(*problem));
    }
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    if (userExists(db, user.userId)) {
        return fail(error, QStringLiteral("user '%1' exists already").arg(user.userId));
    }
    QString deptId;
    QString rights = user.rights;
    if (!user.deptName.isEmpty()) {
        const auto department = findDepartment(db, user.deptName);
        if (!department) return fail(error, QStringLiteral("there is no department '%1'").arg(user.deptName));
        deptId = QString::number(department->id);
        if (rights.isEmpty()) rights = department->rights;
    }
    if (rights.isEmpty()) rights = QString::fromLatin1(kDefaultRights);
    if (!checkRights(rights, error)) return false;
    // The placeholders are built from kDetailColumns: five fixed ones plus one for each of the
    // fourteen detail columns, 19 in all, bound below in that order.
    SqlStatement insert(
        db,
        QStringLiteral("INSERT INTO T_USER (UserLog, PassWd, DeptID, Rights, Disable, %1) "
                       "VALUES (?, ?, ?, ?, ?, %2)")
            .arg(kDetailColumns.join(QStringLiteral(", ")),
                 QStringList(kDetailColumns.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
        m_log);
    insert.bind(user.userId).bindSecret(QString::fromStdString(hashPassword(password.toStdString())));
    insert.bind(deptId).bind(rights).bind(user.disabled ? 1 : 0);
    bindDetails(insert, user.details);
    if (!insert.exec() || !bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("user '%1' could not be stored").arg(user.userId));
    }
    return true;
}

// userId names the account as it is now, and user.userId what it is to become; a new id that
// differs only in case is not checked for a clash. Rights are taken as given, with no department
// or default fill-in, and an empty deptName clears DeptID.
bool ServerStore::updateUser(const QString& userId, const UserAccount& user,
                             const std::optional<QString>& password, QString* error) {
    if (const auto problem = userIdProblem(user.userId)) return fail(error, *problem);
    if (user.userId.toUtf8().size() > 20) {
        return fail(error, QStringLiteral("user id '%1' is longer than 20 characters").arg(user.userId));
    }
    if (password) {
        if (const auto problem = passwordProblem(password->toStdString()))
            return fail(error, QString::fromStdString(*problem));
    }
    if (!checkRights(user.rights, error)) return false;
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    if (!userExists(db, userId)) return fail(error, QStringLiteral("there is no user '%1'").arg(userId));
    if (user.userId.compare(userId, Qt::CaseInsensitive) != 0 && userExists(db, user.userId)) {
        return fail(error, QStringLiteral("user '%1' exists already").arg(user.userId));
    }
    QString deptId;
    if (!user.deptName.isEmpty()) {
        const auto department = findDepartment(db, user.deptName);
        if (!department) return fail(error, QStringLiteral("there is no department '%1'").arg(user.deptName));
        deptId = QString::number(department->id);
    }
    SqlStatement update(
        db,
        QStringLiteral("UPDATE T_USER SET UserLog = ?, DeptID = ?, Rights = ?, Disable = ?, %1 = ? "
                       "WHERE UPPER(UserLog) = UPPER(?)")
            .arg(kDetailColumns.join(QStringLiteral(" = ?, "))),
        m_log);
    update.bind(user.userId).bind(deptId).bind(user.rights).bind(user.disabled ? 1 : 0);
    bindDetails(update, user.details);
    update.bind(userId);
    bool stored = update.exec();
    // The password is set after the rename, so the row is matched by the new id.
    if (stored && password) {
        SqlStatement secret(
            db, QStringLiteral("UPDATE T_USER SET PassWd = ? WHERE UPPER(UserLog) = UPPER(?)"), m_log);
        stored = secret.bindSecret(QString::fromStdString(hashPassword(password->toStdString())))
                     .bind(user.userId)
                     .exec();
    }
    if (!stored || !bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("user '%1' could not be stored").arg(user.userId));
    }
    return true;
}

// join(", u.") prefixes every detail column with u., and the details start at column 4. A user
// without a matching group still appears.
std::vector<UserAccount> ServerStore::listUsers() {
    std::vector<UserAccount> users;
    SqlStatement select(
        connection(),
        QStringLiteral("SELECT u.UserLog, g.GroupName, u.Rights, u.Disable, u.%1 FROM T_USER u "
                       "LEFT JOIN T_GROUP g ON CAST(g.ID AS VARCHAR(20)) = u.DeptID ORDER BY u.ID")
            .arg(kDetailColumns.join(QStringLiteral(", u."))),
        m_log);
    if (!select.exec()) return users;
    while (select.next()) {
        UserAccount user{select.text(0), select.text(1), select.text(2), select.number(3) != 0};
        int column = 4;
        for (const auto field : kUserDetailFields<QString>) user.details.*field = select.text(column++);
        users.push_back(std::move(user));
    }
    return users;
}

// The statement must hold exactly two placeholders, the value first and then the user id. A
// statement naming PassWd binds its value through bindSecret.
bool ServerStore::updateUser(const QString& sql, const QVariant& value, const QString& userId,
                             QString* error) {
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    if (!userExists(db, userId)) return fail(error, QStringLiteral("there is no user '%1'").arg(userId));
    SqlStatement update(db, sql, m_log);
    const bool secret = sql.contains(QLatin1String("PassWd"));
    (secret ? update.bindSecret(value) : update.bind(value)).bind(userId);
    if (!update.exec() || !bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("user '%1' could not be changed").arg(userId));
    }
    return true;
}

// The password is checked against the rule, then hashed, before the shared update runs.
bool ServerStore::setPassword(const QString& userId, const QString& password, QString* error) {
    if (const auto problem = passwordProblem(password.toStdString())) {
        return fail(error, QString::fromStdString(*problem));
    }
    return updateUser(QStringLiteral("UPDATE T_USER SET PassWd = ? WHERE UPPER(UserLog) = UPPER(?)"),
                      QString::fromStdString(hashPassword(password.toStdString())), userId, error);
}

// Bumps the directory version like every change, so the next directory text leaves out or brings
// back this user.
bool ServerStore::setDisabled(const QString& userId, bool disabled, QString* error) {
    return updateUser(QStringLiteral("UPDATE T_USER SET Disable = ? WHERE UPPER(UserLog) = UPPER(?)"),
                      disabled ? 1 : 0, userId, error);
}

bool ServerStore::deleteUser(const QString& userId, QString* error) {
    const QSqlDatabase db = connection();
    // The existence check and the delete run in one transaction.
    SqlTransaction transaction(db);
    if (!userExists(db, userId)) return fail(error, QStringLiteral("there is no user '%1'").arg(userId));
    SqlStatement remove(db, QStringLiteral("DELETE FROM T_USER WHERE UPPER(UserLog) = UPPER(?)"), m_log);
    if (!remove.bind(userId).exec() || !bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("user '%1' could not be deleted").arg(userId));
    }
    return true;
}

namespace {

// The same statement as in addUser, built once per addUsers call and reused for every account.
QString insertUserSql() {
    return QStringLiteral(
               "INSERT INTO T_USER (UserLog, PassWd, DeptID, Rights, Disable, %1) VALUES (?, ?, ?, ?, ?, %2)")
        .arg(kDetailColumns.join(QStringLiteral(", ")),
             QStringList(kDetailColumns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

}  // namespace

// Everything goes in one transaction: first the new departments, created with kDefaultRights, then
// each account with its hash already made, for example by hashPasswords. Any failure returns
// before the commit, so none of it is kept. The directory version is bumped once at the end.
bool ServerStore::addUsers(const std::vector<QString>& newDepartments,
                           const std::vector<NewAccount>& accounts, QString* error) {
    const QSqlDatabase db = connection();
    SqlTransaction transaction(db);
    for (const QString& name : newDepartments) {
        if (findDepartment(db, name)) {
            return fail(error, QStringLiteral("department '%1' exists already").arg(name));
        }
        SqlStatement insert(db, QStringLiteral("INSERT INTO T_GROUP (GroupName, Rights) VALUES (?, ?)"),
                            m_log);
        if (!insert.bind(name).bind(QString::fromLatin1(kDefaultRights)).exec()) {
            return fail(error, QStringLiteral("department '%1' could not be stored").arg(name));
        }
    }
    std::map<QString, std::optional<Department>> departments;
    const QString insertSql = insertUserSql();
    for (const auto& [user, passwordHash] : accounts) {
        if (userExists(db, user.userId)) {
            return fail(error, QStringLiteral("user '%1' exists already").arg(user.userId));
        }
        QString deptId;
        QString rights = user.rights;
        if (!user.deptName.isEmpty()) {
            // Caches each department lookup by name, misses included, so a thousand accounts in
            // one department cost one query. An account added earlier in the same call is seen by
            // userExists, so a repeated id in the list is refused.
            auto [department, unseen] = departments.try_emplace(user.deptName);
            if (unseen) department->second = findDepartment(db, user.deptName);
            if (!department->second) {
                return fail(error, QStringLiteral("there is no department '%1'").arg(user.deptName));
            }
            deptId = QString::number(department->second->id);
            if (rights.isEmpty()) rights = department->second->rights;
        }
        if (rights.isEmpty()) rights = QString::fromLatin1(kDefaultRights);
        if (!checkRights(rights, error)) return false;
        SqlStatement insert(db, insertSql, m_log);
        insert.bind(user.userId).bindSecret(QString::fromStdString(passwordHash));
        insert.bind(deptId).bind(rights).bind(user.disabled ? 1 : 0);
        bindDetails(insert, user.details);
        if (!insert.exec()) {
            return fail(error, QStringLiteral("user '%1' could not be stored").arg(user.userId));
        }
    }
    if (!bumpDirectoryVersion(db) || !transaction.commit()) {
        return fail(error, QStringLiteral("the users could not be stored"));
    }
    return true;
}

bool ServerStore::backupTo(const QString& file, QString* error) {
    // Works only for SQLite; the copy is made with VACUUM INTO the given path.
    if (m_options.kind != DatabaseKind::Sqlite) {
        return fail(error, QStringLiteral("only an SQLite database is copied here"));
    }
    // Created empty and private first, so the copy is never readable by others, not even for a
    // moment; SQLite writes into an empty file as into a new one.
    QFile target(file);
    // NewOnly refuses a file that already exists.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        if (target.exists()) {
            return fail(error,
                        QStringLiteral("'%1' exists already; a backup never replaces a file").arg(file));
        }
        return fail(error, QStringLiteral("cannot create '%1': %2").arg(file, target.errorString()));
    }
    target.close();
    SqlStatement copy(connection(), QStringLiteral("VACUUM INTO ?"), m_log);
    if (!copy.bind(file).exec()) {
        // A failed copy removes the file made above, so no empty or partial backup is left.
        QFile::remove(file);
        return fail(error, QStringLiteral("the database could not be copied to '%1'").arg(file));
    }
    return true;
}

}  // namespace kro::server
