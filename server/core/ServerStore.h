#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/qt/WireCodec.h"
#include "server/core/ServerConfig.h"
#include "server/core/SqlStatement.h"
#include "server/core/StoreTypes.h"

namespace kro::server {

// An account for addUsers, its password already hashed.
struct NewAccount {
    UserAccount account;  // rights empty: the department's
    std::string passwordHash;
};

// The only code that knows SQL: the directory (T_USER, T_GROUP) and the offline store
// (T_UNDELIVEMSG), over Qt SQL with bound parameters everywhere. Every thread gets its own
// connection; directory changes made by any process bump a version that invalidates the cached
// directory text.
class ServerStore {
public:
    struct Options {
        DatabaseKind kind = DatabaseKind::Sqlite;
        QString sqliteFile;
        QString host;
        int port = 5432;
        QString name;
        QString user;
    };

    static Options optionsFrom(const ServerConfig& config);

    ServerStore(Options options, WireCodec codec, LogSink log);
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    // Opens the database and creates or upgrades the tables.
    bool open(QString* error);

    // Sign-in. User ids are compared without regard to letter case.
    std::optional<SignInAccount> findAccount(const QString& userId);
    bool replacePassword(const QString& userId, const std::string& hash);

    // The user-directory text of the sign-in answer, rebuilt only when the directory changed.
    std::shared_ptr<const std::string> directoryText();

    // Offline store.
    bool storeMessage(const StoredMessage& message);
    // Whether a user id as it came over the wire names an account.
    bool accountExists(const std::string& wireUserId);
    // How many messages wait for the receiver; nothing when the store cannot tell.
    std::optional<std::size_t> waitingFor(const std::string& receiverId);
    // The receiver's messages after afterId, oldest first, at most limit of them.
    // The stored names of files that waiting notices still offer; nothing when it cannot be read.
    std::optional<std::vector<std::string>> offeredFileNames();
    std::optional<std::vector<StoredMessage>> storedFor(const std::string& receiverId, qint64 afterId = 0,
                                                        std::size_t limit = 1000000);
    // In one transaction: either all of them are gone or none is.
    bool removeStored(const std::vector<qint64>& ids);
    bool storedTextsEnciphered();
    // Rewrites every stored MSG and MULTIMSG text into the other form, in one transaction.
    bool convertStoredTexts(bool encipher, const TextCipher& cipher);

    // A user's own changes.
    bool changePassword(const QString& userId, const QString& password);
    bool changeDetails(const ChgInfoRec& details);

    // Administration. Each returns false with a message in error; nothing is half written.
    bool addDepartment(const QString& name, const QString& rights, QString* error);
    std::vector<Department> listDepartments();
    // How many departments and users the directory holds; nothing when the store cannot tell.
    std::optional<std::size_t> departmentCount();
    std::optional<std::size_t> userCount();
    bool setDepartmentRights(const QString& name, const QString& rights, QString* error);
    // Renames and sets the rights of a department, and copies the rights to its users.
    bool updateDepartment(const QString& name, const QString& newName, const QString& rights, QString* error);
    bool deleteDepartment(const QString& name, const std::optional<QString>& moveTo, QString* error);
    bool addUser(const UserAccount& user, const QString& password, QString* error);
    // Replaces every field of an account; the password only when one is given.
    bool updateUser(const QString& userId, const UserAccount& user, const std::optional<QString>& password,
                    QString* error);
    std::vector<UserAccount> listUsers();
    bool setPassword(const QString& userId, const QString& password, QString* error);
    bool setDisabled(const QString& userId, bool disabled, QString* error);
    bool deleteUser(const QString& userId, QString* error);
    // Creates the departments (with every right) and then the accounts, in one transaction: all
    // of them or none. The rows were checked before; what changed meanwhile is refused here.
    bool addUsers(const std::vector<QString>& newDepartments, const std::vector<NewAccount>& accounts,
                  QString* error);
    // A consistent copy of the SQLite database, also while the server writes to it, into a new
    // file readable by its owner only. An existing file is refused.
    bool backupTo(const QString& file, QString* error);

    const WireCodec& codec() const { return m_codec; }

private:
    QSqlDatabase connection();
    bool openConnection(QSqlDatabase& db, QString* error);
    bool createSchema(QSqlDatabase& db, QString* error);
    bool bumpDirectoryVersion(const QSqlDatabase& db);
    qint64 directoryVersion(const QSqlDatabase& db);
    std::optional<Department> findDepartment(const QSqlDatabase& db, const QString& name);
    bool userExists(const QSqlDatabase& db, const QString& userId);
    bool updateUser(const QString& sql, const QVariant& value, const QString& userId, QString* error);
    std::string buildDirectory(const QSqlDatabase& db);

    Options m_options;
    WireCodec m_codec;
    LogSink m_log;
    QString m_connectionPrefix;

    std::mutex m_connectionsMutex;
    std::set<QString> m_connectionNames;

    std::mutex m_directoryMutex;
    qint64 m_directoryVersion = -1;
    std::shared_ptr<const std::string> m_directoryText;
};

}  // namespace kro::server
