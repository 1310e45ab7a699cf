#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "client/core/Setting.h"

namespace kro::client {


// The client's own database: one SQLite file per desktop account, readable by its owner only,
// with the options (T_INI), the personal contact groups (T_CONTACT) and the history (T_MSGREC).
// Two client processes of one account may use it at once (WAL).
class LocalStore {
public:
    LocalStore();
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // Opens (and on first use creates) the database file.
    bool open(const QString& file, QString* error);

    // The options, typed; the user id is ignored for a shared option.
    bool flag(const FlagSetting& setting, const QString& userId = {});
    void setFlag(const FlagSetting& setting, const QString& userId, bool value);
    int number(const NumberSetting& setting, const QString& userId = {});
    void setNumber(const NumberSetting& setting, const QString& userId, int value);
    QString text(const TextSetting& setting, const QString& userId = {});
    void setText(const TextSetting& setting, const QString& userId, const QString& value);
    void remove(const TextSetting& setting, const QString& userId);

    // The rows underneath. A key with no row, or a blank value, gets the default stored and
    // returned; duplicate rows of a key are removed, the first stays. An empty user id names a
    // shared key.
    QString readSetting(const QString& userId, const QString& name, const QString& defaultValue);
    void writeSetting(const QString& userId, const QString& name, const QString& value);
    void removeSetting(const QString& userId, const QString& name);

    // The password is kept only while the user asks for it to be remembered.
    void rememberPassword(const QString& userId, const QString& password, bool remember);

    // "Recent Contacts" keeps this many partners; older rows are dropped.
    static constexpr int kRecentContactsKept = 20;

    // The personal groups of T_CONTACT: 'always' ("My Contacts") and 'recent', in the order added.
    QStringList contacts(const QString& userId, const QString& style);
    // The 'recent' partners, the latest first.
    QStringList recentContacts(const QString& userId);
    void addContact(const QString& userId, const QString& style, const QString& contact);
    void removeContact(const QString& userId, const QString& style, const QString& contact);
    // A message was just sent to the contact: its 'recent' row gets the time, made when missing,
    // and rows beyond the kept number go. True when the row is new.
    bool touchRecentContact(const QString& userId, const QString& contact);

    QSqlDatabase database() const { return m_db; }

private:
    QSqlDatabase m_db;
    QString m_connection;
};

}  // namespace kro::client
