/*
 * Keeps the client's local SQLite database through Qt SQL. open registers the driver, creates the
 * schema in one transaction and records the schema version once. The other methods use m_db, so
 * open comes first. Each statement goes through run, which prepares, binds values by position,
 * logs any failure and returns false. Settings live in T_INI, keyed by owner and name, and the
 * typed wrappers give shared options an empty owner. Contacts live in T_CONTACT, keyed by owner,
 * style and contact; the 'recent' style is trimmed to the newest kRecentContactsKept rows after
 * each new row.
 */
#include "client/core/LocalStore.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <QtDebug>

namespace kro::client {
namespace {

// Written into kro_meta only when no version row exists yet, so an existing value is never
// overwritten.
constexpr int kSchemaVersion = 1;

// Every statement uses IF NOT EXISTS, so opening an existing file runs them all without effect.
constexpr const char* kSchemaV1[] = {
    "CREATE TABLE IF NOT EXISTS kro_meta (name VARCHAR(40) PRIMARY KEY, value VARCHAR(40) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS T_INI (ID INTEGER PRIMARY KEY AUTOINCREMENT, USERID VARCHAR(50) NOT NULL DEFAULT '', "
    "NAME VARCHAR(50) NOT NULL, CONTENT TEXT)",
    "CREATE INDEX IF NOT EXISTS ix_ini_key ON T_INI (USERID, NAME)",
    "CREATE TABLE IF NOT EXISTS T_CONTACT (ID INTEGER PRIMARY KEY AUTOINCREMENT, USERID VARCHAR(50) NOT NULL, "
    "CONTACTSTYLE VARCHAR(10) NOT NULL, CONTACT VARCHAR(50) NOT NULL, CONTACTTIME VARCHAR(19))",
    "CREATE TABLE IF NOT EXISTS T_MSGREC (ID INTEGER PRIMARY KEY AUTOINCREMENT, SENDERID VARCHAR(20), "
    "SENDERNAME VARCHAR(50), RECEIVERID VARCHAR(20), RECEIVERNAME VARCHAR(50), MSG BLOB, RECORDERID VARCHAR(20), "
    "SENDTIME VARCHAR(19), OFFLINE INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS ix_msgrec_recorder ON T_MSGREC (RECORDERID, ID)",
};

// A shared key has an empty user id; never a NULL one.
QString owner(const QString& userId) { return userId.isNull() ? QStringLiteral("") : userId; }

// Binds the values in order, so that no text of a user ever becomes part of the statement.
bool run(QSqlQuery& query, const QString& sql, const QVariantList& values, const char* what) {
    // If prepare fails, nothing is bound and the warning is logged; the number of values must
    // match the count of '?' marks.
    if (query.prepare(sql)) {
        for (const QVariant& value : values) query.addBindValue(value);
        if (query.exec()) return true;
    }
    qWarning() << "local store:" << what << "failed:" << query.lastError().text();
    return false;
}

}  // namespace

// Qt registers connections globally by name; a random UUID keeps two stores from sharing or
// replacing one connection.
LocalStore::LocalStore() : m_connection(QStringLiteral("kro-local-") + QUuid::createUuid().toString(QUuid::Id128)) {}

LocalStore::~LocalStore() {
    m_db.close();
    // The handle is released before removeDatabase, because Qt warns and keeps the connection
    // while a QSqlDatabase still refers to it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool LocalStore::open(const QString& file, QString* error) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(file);
    // While another process holds the write lock, a statement waits up to five seconds before
    // failing as busy.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        if (error) *error = m_db.lastError().text();
        return false;
    }
    // The options hold the remembered password: the file is its owner's alone.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QSqlQuery query(m_db);
    // WAL lets other processes read while one writes; the result is not checked.
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // The schema statements share one transaction, so a failure rolls back every table created so
    // far.
    m_db.transaction();
    for (const char* sql : kSchemaV1) {
        if (!query.exec(QString::fromLatin1(sql))) {
            if (error) *error = query.lastError().text();
            m_db.rollback();
            return false;
        }
    }
    query.exec(QStringLiteral("INSERT INTO kro_meta (name, value) SELECT 'schema_version', '%1' WHERE NOT EXISTS "
                              "(SELECT 1 FROM kro_meta WHERE name = 'schema_version')")
                   .arg(kSchemaVersion));
    // The result of open is the commit's result; the version insert above is not checked on its
    // own.
    return m_db.commit();
}

QString LocalStore::readSetting(const QString& userId, const QString& name, const QString& defaultValue) {
    QSqlQuery select(m_db);
    // ORDER BY ID makes the first row the oldest one, which is the row kept and later updated.
    if (!run(select, QStringLiteral("SELECT ID, CONTENT FROM T_INI WHERE USERID = ? AND NAME = ? ORDER BY ID"),
             {owner(userId), name}, "reading a setting")) {
        return defaultValue;
    }
    // No row yet: the default is stored so the next read finds it. The default is returned even if
    // that insert fails.
    if (!select.next()) {
        QSqlQuery insert(m_db);
        run(insert, QStringLiteral("INSERT INTO T_INI (USERID, NAME, CONTENT) VALUES (?, ?, ?)"),
            {owner(userId), name, defaultValue}, "storing a default setting");
        return defaultValue;
    }
    // Every other row of the same key is deleted, so readSetting also repairs duplicates left by
    // earlier writes.
    const qint64 keep = select.value(0).toLongLong();
    QString content = select.value(1).toString();
    QSqlQuery duplicates(m_db);
    run(duplicates, QStringLiteral("DELETE FROM T_INI WHERE USERID = ? AND NAME = ? AND ID <> ?"),
        {owner(userId), name, keep}, "removing duplicate settings");
    // Whitespace-only content counts as blank: "  " is overwritten with the default in the row and
    // returned.
    if (content.trimmed().isEmpty()) {
        QSqlQuery restore(m_db);
        run(restore, QStringLiteral("UPDATE T_INI SET CONTENT = ? WHERE ID = ?"), {defaultValue, keep},
            "restoring a default setting");
        content = defaultValue;
    }
    return content;
}

void LocalStore::writeSetting(const QString& userId, const QString& name, const QString& value) {
    QSqlQuery update(m_db);
    // Only the lowest-id row is changed, the same row readSetting keeps.
    const bool updated = run(update,
                             QStringLiteral("UPDATE T_INI SET CONTENT = ? WHERE ID = (SELECT MIN(ID) FROM T_INI "
                                            "WHERE USERID = ? AND NAME = ?)"),
                             {value, owner(userId), name}, "writing a setting");
    // Zero rows affected means the key has no row yet; a failed update also falls through to the
    // insert.
    if (updated && update.numRowsAffected() > 0) return;
    QSqlQuery insert(m_db);
    run(insert, QStringLiteral("INSERT INTO T_INI (USERID, NAME, CONTENT) VALUES (?, ?, ?)"),
        {owner(userId), name, value}, "writing a setting");
}

void LocalStore::removeSetting(const QString& userId, const QString& name) {
    QSqlQuery remove(m_db);
    run(remove, QStringLiteral("DELETE FROM T_INI WHERE USERID = ? AND NAME = ?"), {owner(userId), name},
        "removing a setting");
}

void LocalStore::rememberPassword(const QString& userId, const QString& password, bool remember) {
    // The flag is written either way; the password row exists only while remembering is on.
    setFlag(Setting::kRemPasswd, userId, remember);
    if (remember) {
        setText(Setting::kPasswd, userId, password);
    } else {
        remove(Setting::kPasswd, userId);
    }
}

namespace {

template <typename Option>
QString ownerOf(const Option& setting, const QString& userId) {
    // Shared options get a null QString, which owner() turns into the empty string stored in
    // USERID.
    return setting.scope == SettingScope::Shared ? QString() : userId;
}

}  // namespace

bool LocalStore::flag(const FlagSetting& setting, const QString& userId) {
    // Flags are stored as "1" or "0"; any other stored content reads as false.
    const QString fallback = setting.defaultValue ? QStringLiteral("1") : QStringLiteral("0");
    return readSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key), fallback) == QLatin1String("1");
}

void LocalStore::setFlag(const FlagSetting& setting, const QString& userId, bool value) {
    writeSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key), value ? QStringLiteral("1") : QStringLiteral("0"));
}

int LocalStore::number(const NumberSetting& setting, const QString& userId) {
    // toInt gives 0 for content that is not a number.
    return readSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key), QString::number(setting.defaultValue))
        .toInt();
}

void LocalStore::setNumber(const NumberSetting& setting, const QString& userId, int value) {
    writeSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key), QString::number(value));
}

QString LocalStore::text(const TextSetting& setting, const QString& userId) {
    return readSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key), QString::fromUtf8(setting.defaultValue));
}

void LocalStore::setText(const TextSetting& setting, const QString& userId, const QString& value) {
    writeSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key), value);
}

void LocalStore::remove(const TextSetting& setting, const QString& userId) {
    removeSetting(ownerOf(setting, userId), QString::fromLatin1(setting.key));
}

}  // namespace kro::client

namespace kro::client {

// addContact leaves CONTACTTIME NULL, and SQLite sorts NULLs first, so such rows fall back to ID
// order, which is the order they were added.
QStringList LocalStore::contacts(const QString& userId, const QString& style) {
    QSqlQuery select(m_db);
    QStringList ids;
    if (run(select,
            QStringLiteral("SELECT CONTACT FROM T_CONTACT WHERE USERID = ? AND CONTACTSTYLE = ? ORDER BY CONTACTTIME, ID"),
            {owner(userId), style}, "reading contacts")) {
        while (select.next()) ids << select.value(0).toString();
    }
    return ids;
}

QStringList LocalStore::recentContacts(const QString& userId) {
    QSqlQuery select(m_db);
    QStringList ids;
    if (run(select,
            QStringLiteral("SELECT CONTACT FROM T_CONTACT WHERE USERID = ? AND CONTACTSTYLE = 'recent' "
                           "ORDER BY CONTACTTIME DESC, ID DESC LIMIT ?"),
            {owner(userId), kRecentContactsKept}, "reading recent contacts")) {
        while (select.next()) ids << select.value(0).toString();
    }
    return ids;
}

void LocalStore::addContact(const QString& userId, const QString& style, const QString& contact) {
    QSqlQuery insert(m_db);
    // The triple is bound twice, once for the insert and once for the NOT EXISTS check, so adding
    // an existing contact again does nothing.
    run(insert,
        QStringLiteral("INSERT INTO T_CONTACT (USERID, CONTACTSTYLE, CONTACT) SELECT ?, ?, ? WHERE NOT EXISTS "
                       "(SELECT 1 FROM T_CONTACT WHERE USERID = ? AND CONTACTSTYLE = ? AND CONTACT = ?)"),
        {owner(userId), style, contact, owner(userId), style, contact}, "adding a contact");
}

void LocalStore::removeContact(const QString& userId, const QString& style, const QString& contact) {
    QSqlQuery remove(m_db);
    run(remove, QStringLiteral("DELETE FROM T_CONTACT WHERE USERID = ? AND CONTACTSTYLE = ? AND CONTACT = ?"),
        {owner(userId), style, contact}, "removing a contact");
}

bool LocalStore::touchRecentContact(const QString& userId, const QString& contact) {
    // This fixed-width format fits VARCHAR(19) and sorts as text in time order, which the ORDER BY
    // clauses rely on.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QSqlQuery update(m_db);
    if (run(update,
            QStringLiteral("UPDATE T_CONTACT SET CONTACTTIME = ? WHERE USERID = ? AND CONTACTSTYLE = 'recent' "
                           "AND CONTACT = ?"),
            {now, owner(userId), contact}, "updating a recent contact") &&
        update.numRowsAffected() > 0) {
        // An existing row only had its time refreshed, so it is not new and nothing needs pruning.
        return false;
    }
    QSqlQuery insert(m_db);
    if (!run(insert,
             QStringLiteral("INSERT INTO T_CONTACT (USERID, CONTACTSTYLE, CONTACT, CONTACTTIME) "
                            "VALUES (?, 'recent', ?, ?)"),
             {owner(userId), contact, now}, "adding a recent contact")) {
        return false;
    }
    // Keeps the newest rows by time, with ID breaking ties: adding a 21st distinct partner drops
    // the oldest one.
    QSqlQuery prune(m_db);
    run(prune,
        QStringLiteral("DELETE FROM T_CONTACT WHERE USERID = ? AND CONTACTSTYLE = 'recent' AND ID NOT IN "
                       "(SELECT ID FROM T_CONTACT WHERE USERID = ? AND CONTACTSTYLE = 'recent' "
                       "ORDER BY CONTACTTIME DESC, ID DESC LIMIT ?)"),
        {owner(userId), owner(userId), kRecentContactsKept}, "dropping old recent contacts");
    return true;
}

}  // namespace kro::client
