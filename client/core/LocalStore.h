#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kro::client {

// Keys of T_INI and their defaults. Shared keys are stored without a user id.
namespace setting {
inline constexpr const char* kServer = "SERVER";
inline constexpr const char* kPort = "PORT";
inline constexpr const char* kUserId = "USERID";
inline constexpr const char* kProxyAdd = "ProxyAdd";
inline constexpr const char* kProxyPort = "ProxyPort";
inline constexpr const char* kProxyUser = "ProxyUser";
inline constexpr const char* kProxyStyle = "ProxyStyle";
inline constexpr const char* kProxy = "Proxy";
inline constexpr const char* kRemPasswd = "REMPASSWD";
inline constexpr const char* kPasswd = "PASSWD";
inline constexpr const char* kAutoLog = "AUTOLOG";
inline constexpr const char* kEnterSend = "ENTERSEND";
inline constexpr const char* kPopMsg = "POPMSG";
inline constexpr const char* kNotifyMsg = "NOTIFYMSG";
inline constexpr const char* kAutoRecFile = "AUTORECFILE";
inline constexpr const char* kAutoCloseFile = "AUTOCLOSEFILE";
inline constexpr const char* kAutoOpenDic = "AUTOOPENDIC";
inline constexpr const char* kRevDic = "RevDic";
inline constexpr const char* kTopWin = "TOPWIN";
inline constexpr const char* kMinRun = "MINRUN";
inline constexpr const char* kNotiLogin = "NOTILOGIN";
inline constexpr const char* kNotiLogout = "NOTILOGOUT";
inline constexpr const char* kChgStatus = "CHGSTATUS";
inline constexpr const char* kLeaveMin = "LEAVEMIN";
inline constexpr const char* kSortGroup = "SORTGROUP";
inline constexpr const char* kCipherPassPhrase = "CipherPassPhrase";
}  // namespace setting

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

    // A key with no row, or a blank value, gets the default stored and returned; duplicate rows
    // of a key are removed, the first stays. An empty user id names a shared key.
    QString readSetting(const QString& userId, const QString& name, const QString& defaultValue);
    void writeSetting(const QString& userId, const QString& name, const QString& value);
    void removeSetting(const QString& userId, const QString& name);

    // The password is kept only while the user asks for it to be remembered.
    void rememberPassword(const QString& userId, const QString& password, bool remember);

    // The personal groups of T_CONTACT: 'always' ("My Contacts") and 'recent' (the oldest first).
    QStringList contacts(const QString& userId, const QString& style, int limit = -1);
    void addContact(const QString& userId, const QString& style, const QString& contact);
    void removeContact(const QString& userId, const QString& style, const QString& contact);
    // A message was just sent to the contact: its 'recent' row gets the time, made when missing.
    // True when the row is new.
    bool touchRecentContact(const QString& userId, const QString& contact);

    QSqlDatabase database() const { return m_db; }

private:
    QSqlDatabase m_db;
    QString m_connection;
};

}  // namespace kro::client
