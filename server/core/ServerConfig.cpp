/*
 * Reads config.ini into a ServerConfig that starts with its defaults. Each key found replaces its
 * default after a range or form check, and a key that fails sets an error, so read returns nothing
 * rather than a half-checked configuration. save and writeEncryptMsg reload the file and change
 * only their own keys before writing it back.
 */
#include "server/core/ServerConfig.h"

#include <QDir>
#include <QFileInfo>

#include "protocol/WireCodePage.h"
#include "protocol/WireSettings.h"
#include "server/core/IniFile.h"

namespace kro::server {
namespace {

// Range of LimitFileSize in megabytes; KeepUploadDays runs from 0 to kMaxKeepDays.
constexpr int kMinFileLimit = 1;
constexpr int kMaxFileLimit = 1000;
constexpr int kMaxKeepDays = 3650;

// Checks keys one by one against the single section. ok turns false at the first refused key and
// stays false, and the error text names that first key only.
struct Reader {
    const IniFile& ini;
    QString* error;
    bool ok = true;

    std::optional<QString> text(const char* key) const { return ini.value(ServerConfig::kSection, key); }

    // Only the first refusal writes the message: a bad tcpServer followed by a bad udpServer
    // reports tcpServer.
    void refuse(const char* key, const QString& value, const QString& why) {
        if (ok && error) *error = QStringLiteral("config.ini: %1=%2 %3").arg(key, value, why);
        ok = false;
    }

    // Accepts lowest to 65535. The passive range keys pass 0 as lowest so that 0 can mean any free
    // port. A refused value leaves out unchanged.
    void port(const char* key, std::uint16_t& out, int lowest = 1) {
        const auto value = text(key);
        if (!value) return;
        bool number = false;
        const int port = value->toInt(&number);
        if (!number || port < lowest || port > 65535) {
            return refuse(key, *value, QStringLiteral("is not a port number (%1 to 65535)").arg(lowest));
        }
        out = static_cast<std::uint16_t>(port);
    }

    void integer(const char* key, int& out, int min, int max) {
        const auto value = text(key);
        if (!value) return;
        bool number = false;
        const int n = value->toInt(&number);
        if (!number || n < min || n > max) {
            return refuse(key, *value,
                          QStringLiteral("is not a whole number from %1 to %2").arg(min).arg(max));
        }
        out = n;
    }

    void boolean(const char* key, bool& out) {
        const auto value = text(key);
        if (!value) return;
        const auto parsed = parseIniBool(*value);
        if (!parsed) return refuse(key, *value, "is not a yes/no value (-1 or 0)");
        out = *parsed;
    }

    void string(const char* key, QString& out) {
        if (const auto value = text(key)) out = *value;
    }
};

}  // namespace

// Numbers are tried first, so "-1" and "2" are true and "0" is false; only then come "true" and
// "false" in any case. Anything else, "yes" for one, gives no value.
std::optional<bool> parseIniBool(const QString& text) {
    bool number = false;
    const long long n = text.toLongLong(&number);
    if (number) return n != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

QString iniBoolText(bool value) {
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

QString ServerConfig::filePath() const {
    return QDir(dataDir).filePath(kFileName);
}

QString ServerConfig::databaseFilePath() const {
    return QDir(dataDir).filePath(QStringLiteral("KROServer.db"));
}

QString ServerConfig::filesFolder() const {
    // A configured folder that is not an existing directory falls back to Files in the data
    // folder.
    if (!uploadFolder.isEmpty() && QFileInfo(uploadFolder).isDir()) return QDir(uploadFolder).absolutePath();
    return QDir(dataDir).absoluteFilePath(QStringLiteral("Files"));
}

std::optional<ServerConfig> ServerConfig::read(const QString& dataDir, QString* error) {
    ServerConfig config;
    config.dataDir = QDir(dataDir).absolutePath();
    // The pass phrase and code page get their built-in defaults before the file is read, so a
    // missing key keeps them.
    config.cipherPassPhrase = QString::fromUtf8(kDefaultCipherPassPhrase.data(),
                                                static_cast<qsizetype>(kDefaultCipherPassPhrase.size()));
    config.wireCodePage = QString::fromUtf8(kDefaultWireCodePageName.data(),
                                            static_cast<qsizetype>(kDefaultWireCodePageName.size()));
    IniFile ini(config.filePath());
    if (!ini.load(error)) return std::nullopt;

    Reader read{ini, error};
    read.port("tcpServer", config.tcpPort);
    read.port("ftpServer", config.ftpPort);
    read.port("udpServer", config.udpPort);
    read.string("tempDic", config.uploadFolder);
    read.boolean("LimitFileTrans", config.limitUploads);
    read.integer("LimitFileSize", config.uploadLimitMb, kMinFileLimit, kMaxFileLimit);
    read.integer("KeepUploadDays", config.uploadKeepDays, 0, kMaxKeepDays);
    read.boolean("EncryptMsg", config.encryptMsg);
    read.string(kCipherPassPhraseKey.data(), config.cipherPassPhrase);
    read.string(kWireCodePageKey.data(), config.wireCodePage);
    // Checked only while no earlier key was refused, so the first error stays the one reported.
    if (read.ok && !codePageFromName(config.wireCodePage.toStdString())) {
        read.refuse(kWireCodePageKey.data(), config.wireCodePage, "is not a code page this server knows");
    }
    if (read.ok && config.cipherPassPhrase.isEmpty()) {
        read.refuse(kCipherPassPhraseKey.data(), config.cipherPassPhrase, "must not be empty");
    }
    // A missing Database key means sqlite. The name is compared without case, so "PostgreSQL"
    // selects PostgreSql.
    QString database = QStringLiteral("sqlite");
    read.string("Database", database);
    if (database.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0) {
        config.database = DatabaseKind::Sqlite;
    } else if (database.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0) {
        config.database = DatabaseKind::PostgreSql;
    } else if (read.ok) {
        read.refuse("Database", database, "is neither sqlite nor postgresql");
    }
    read.port("FtpPassivePortMin", config.ftpPassiveMin, 0);
    read.port("FtpPassivePortMax", config.ftpPassiveMax, 0);
    // 0 and 0 pass; a min of 50000 with a max of 40000 is refused.
    if (read.ok && config.ftpPassiveMax < config.ftpPassiveMin) {
        read.refuse("FtpPassivePortMax", QString::number(config.ftpPassiveMax), "is below FtpPassivePortMin");
    }
    read.integer("FtpMaxConnections", config.ftpMaxConnections, 1, 100000);
    read.integer("FtpMaxPerAddress", config.ftpMaxPerAddress, 1, 100000);
    read.integer("SignInTimeout", config.signInTimeout, 1, 3600);
    read.integer("SignInMaxPerAddress", config.signInMaxPerAddress, 1, 100000);
    read.integer("OfflineMessagesPerUser", config.offlineMessagesPerUser, 1, 10000000);
    read.string("DbHost", config.dbHost);
    read.integer("DbPort", config.dbPort, 1, 65535);
    read.string("DbName", config.dbName);
    read.string("DbUser", config.dbUser);
    // Any refusal above gives nullopt, even though the later keys were still read.
    if (!read.ok) return std::nullopt;
    return config;
}

bool ServerConfig::save(QString* error) const {
    IniFile ini(filePath());
    // Loads the file first, so the written file starts from what it held and only these six keys
    // change.
    if (!ini.load(error)) return false;
    ini.setValue(kSection, "tcpServer", QString::number(tcpPort));
    ini.setValue(kSection, "ftpServer", QString::number(ftpPort));
    ini.setValue(kSection, "udpServer", QString::number(udpPort));
    // Writes the resolved folder, not uploadFolder itself: an empty or missing folder is saved as
    // the absolute path of Files in the data folder.
    ini.setValue(kSection, "tempDic", filesFolder());
    ini.setValue(kSection, "LimitFileTrans", iniBoolText(limitUploads));
    ini.setValue(kSection, "LimitFileSize", QString::number(uploadLimitMb));
    return ini.save(error);
}

// Reloads the file for this one key, so it does not write the other settings held in this object.
bool ServerConfig::writeEncryptMsg(bool value, QString* error) const {
    IniFile ini(filePath());
    if (!ini.load(error)) return false;
    ini.setValue(kSection, "EncryptMsg", iniBoolText(value));
    return ini.save(error);
}

}  // namespace kro::server
