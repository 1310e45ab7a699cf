#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kro::server {

enum class DatabaseKind { Sqlite, PostgreSql };

// The settings of config.ini, section "Server Info", beside the server's data. Booleans are
// written "-1" and "0"; a value that cannot be read is refused with a message naming the key.
struct ServerConfig {
    static constexpr const char* kFileName = "config.ini";
    static constexpr const char* kSection = "Server Info";

    QString dataDir;

    std::uint16_t tcpPort = 7412;
    std::uint16_t ftpPort = 7416;
    std::uint16_t udpPort = 7418;
    QString uploadFolder;  // empty: "Files" in the data folder
    bool limitUploads = true;
    int uploadLimitMb = 3;  // megabytes, 1 to 1000
    int uploadKeepDays = 30;  // days an uploaded file is kept; 0 keeps every file
    bool encryptMsg = true;
    QString cipherPassPhrase;
    QString wireCodePage;

    // The file relay: the ports of passive data connections (0 and 0: any free port), and how
    // many FTP connections it takes in all and from one address.
    std::uint16_t ftpPassiveMin = 0;
    std::uint16_t ftpPassiveMax = 0;
    int ftpMaxConnections = 200;
    int ftpMaxPerAddress = 16;

    // Sign-in: seconds a connection has to sign in, and connections one address may hold that
    // have not signed in yet. Offline store: messages that may wait for one user.
    int signInTimeout = 30;
    int signInMaxPerAddress = 64;
    int offlineMessagesPerUser = 1000;

    // Where the directory and the offline store live. SQLite: "KROServer.db" in the data folder.
    // PostgreSQL: a server reached with libpq's own rules (a password comes from ~/.pgpass or
    // PGPASSFILE, never from this file).
    DatabaseKind database = DatabaseKind::Sqlite;
    QString dbHost;
    int dbPort = 5432;
    QString dbName = QStringLiteral("kroserver");
    QString dbUser;

    QString filePath() const;
    QString databaseFilePath() const;
    // uploadFolder when it names an existing folder, else "Files" in the data folder.
    QString filesFolder() const;
    // The limit announced at sign-in: megabytes, 0 when there is none.
    std::int32_t announcedFileLimit() const { return limitUploads ? uploadLimitMb : 0; }
    std::uint64_t uploadLimitBytes() const { return std::uint64_t(announcedFileLimit()) * 1024 * 1024; }

    // Reads config.ini of the data folder; a missing file or key gives the default.
    static std::optional<ServerConfig> read(const QString& dataDir, QString* error);

    // Writes the keys that take effect at a start: ports, upload folder and file limit. EncryptMsg
    // is written by writeEncryptMsg only; the pass phrase and code page are only ever read.
    bool save(QString* error) const;
    bool writeEncryptMsg(bool value, QString* error) const;
};

// "-1", "0", other numbers (non-zero is true), "True" and "False" in any case.
std::optional<bool> parseIniBool(const QString& text);
QString iniBoolText(bool value);

}  // namespace kro::server
