/*
 * Ties one data folder to its configuration, text cipher, message store and the chat, FTP and UDP
 * services. open() checks the code page, makes the cipher and opens the store once. start() then
 * brings the stored texts into the announced form, starts the services with the ports and flags in
 * force, writes the settings back and logs first steps for a server without users. stop() drops
 * the services that use the store and the session registry before the session service itself.
 */
#include "server/core/KroServer.h"

#include <QDir>

#include <algorithm>
#include <thread>

#include "protocol/MsgHead.h"
#include "protocol/WireCodePage.h"
#include "protocol/WireTexts.h"
#include "server/core/IniFile.h"
#include "server/core/LocalAddresses.h"
#include "server/core/PasswordHash.h"
#include "server/core/ServerTexts.h"

namespace kro::server {
namespace {

// The address field of the sign-in answer holds 50 characters.
constexpr std::size_t kAddressFieldWidth = 51;
// Transfers mostly wait on the kernel (sendfile); one thread keeps them from crowding out the
// chat threads on a small machine.
constexpr std::size_t kFtpThreads = 1;

// The data folder as one shell word, so that a hint can be pasted as it stands.
std::string shellWord(const QString& path) {
    // Characters a shell leaves as they are: ASCII letters and digits and a few punctuation marks;
    // any other character, a space for one, forces quoting.
    const auto plain = [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || QStringView(u"_./:@%+=,-").contains(c);
    };
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), plain)) return path.toStdString();
    QString quoted = path;
    // Inside single quotes only the quote itself needs care: each ' becomes '\'' (close, escaped
    // quote, reopen), so /data/it's becomes '/data/it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return "'" + quoted.toStdString() + "'";
}

}  // namespace

// Made absolute once, so that the config, the store and the pasted hint name the same folder
// whatever the working directory is.
KroServer::KroServer(QString dataDir, SessionObserver& observer)
    : m_dataDir(QDir(dataDir).absolutePath()), m_observer(observer) {}

KroServer::~KroServer() {
    stop();
}

bool KroServer::start(QString* error) {
    auto config = ServerConfig::read(m_dataDir, error);
    return config && start(std::move(*config), error);
}

bool KroServer::openStore(QString* error) {
    // An open store is kept, so open() followed by start() opens the database only once.
    if (m_store) return true;
    auto codec = WireCodec::forName(m_config.wireCodePage);
    if (!codec) {
        if (error)
            *error = QStringLiteral("config.ini: code page %1 cannot be converted here")
                         .arg(m_config.wireCodePage);
        return false;
    }
    auto store = std::make_unique<ServerStore>(ServerStore::optionsFrom(m_config), std::move(*codec),
                                               [this](const std::string& line) { log(line); });
    // Only a store that opened is kept; after a failure m_store stays empty and the next call
    // tries again.
    if (!store->open(error)) return false;
    m_store = std::move(store);
    return true;
}

bool KroServer::encryptMsgInFile() const {
    IniFile ini(m_config.filePath());
    // An unreadable file, a missing key or a value parseIniBool rejects all read as on.
    if (!ini.load(nullptr)) return true;
    const auto text = ini.value(ServerConfig::kSection, QStringLiteral("EncryptMsg"));
    return text ? parseIniBool(*text).value_or(true) : true;
}

// The stored texts always take the form the sign-in answers announce. When they cannot be
// converted, the old setting stays in force and in the file.
bool KroServer::applyEncryptMsg() {
    const bool stored = m_store->storedTextsEnciphered();
    if (stored == m_config.encryptMsg) return true;
    if (m_store->convertStoredTexts(m_config.encryptMsg, *m_cipher)) return true;
    log("the stored messages could not be converted; EncryptMsg stays " + std::string(stored ? "on" : "off"));
    // The flag falls back to the stored form, so that the sign-in answers built afterwards
    // announce what is really stored.
    m_config.encryptMsg = stored;
    return false;
}

bool KroServer::open(const ServerConfig& config, QString* error) {
    m_config = config;
    m_config.dataDir = m_dataDir;
    const auto codePage = codePageFromName(m_config.wireCodePage.toStdString());
    // The name must be a known code page here, and openStore() also needs a codec that can be made
    // for it.
    if (!codePage) {
        if (error)
            *error = QStringLiteral("config.ini: %1 is not a known code page").arg(m_config.wireCodePage);
        return false;
    }
    setWireCodePage(*codePage);
    m_cipher = std::make_unique<TextCipher>(m_config.cipherPassPhrase.toStdString());
    return QDir().mkpath(m_dataDir) && openStore(error);
}

bool KroServer::start(ServerConfig config, QString* error) {
    if (running()) return true;
    if (!open(config, error)) return false;
    // Its result is not needed: on failure m_config.encryptMsg has already been set back, and the
    // settings below read it.
    applyEncryptMsg();

    SessionSettings settings{m_config.tcpPort,
                             m_config.ftpPort,
                             m_config.udpPort,
                             m_config.encryptMsg,
                             m_config.announcedFileLimit(),
                             addressLines(localAddresses(), kAddressFieldWidth),
                             std::chrono::seconds(m_config.signInTimeout),
                             static_cast<std::size_t>(m_config.signInMaxPerAddress),
                             static_cast<std::size_t>(m_config.offlineMessagesPerUser)};
    if (!startServices(settings, error)) return false;
    QString saveError;
    if (!m_config.save(&saveError)) log(saveError.toStdString());
    // The flag is written on its own only when the file still disagrees with the flag in force,
    // for example after a failed conversion set it back.
    if (encryptMsgInFile() != m_config.encryptMsg &&
        !m_config.writeEncryptMsg(m_config.encryptMsg, &saveError)) {
        log(saveError.toStdString());
    }
    log(currentDateTimeText() + std::string(kServerStarted));
    adviseFirstSteps();
    return true;
}

// A new server has nobody who could sign in; its log says how to begin.
void KroServer::adviseFirstSteps() {
    const auto users = m_store->userCount();
    // An unknown count (nullopt) gives no advice, and neither does any existing user.
    if (!users || *users > 0) return;
    const std::string admin = "  kroadmin --data-dir " + shellWord(m_dataDir);
    log("No user can sign in yet. Add departments and users in the server window, or from a shell:");
    if (m_store->departmentCount() == std::size_t{0}) log(admin + " add-dept NAME");
    log(admin + " add-user USERID --password PASSWORD --dept NAME");
}

// All three or none: a port that cannot be bound leaves the server stopped.
bool KroServer::startServices(const SessionSettings& settings, QString* error) {
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    m_sessions = std::make_unique<SessionService>(*m_store, *m_cipher, m_observer, threads, settings);
    m_ftp = std::make_unique<FtpService>(
        [this](const std::string& user, const std::string& password) { return ftpSignIn(user, password); },
        m_observer, kFtpThreads);
    // The UDP service works on the session service's registry, which is why stop() and the failure
    // path drop it before the sessions.
    m_udp = std::make_unique<UdpService>(m_sessions->registry(), m_observer);
    FtpSettings ftp{settings.ftpPort,
                    m_config.filesFolder().toStdString(),
                    m_config.ftpPassiveMin,
                    m_config.ftpPassiveMax,
                    static_cast<std::size_t>(m_config.ftpMaxConnections),
                    static_cast<std::size_t>(m_config.ftpMaxPerAddress),
                    m_config.uploadLimitBytes()};
    // FTP and UDP bind first, and the session service is started with the ports they actually got,
    // which differ from the configured ones when those were 0. A failure short-circuits and leaves
    // the later services unstarted.
    if (m_ftp->start(ftp, error) && m_udp->start(settings.udpPort, error) &&
        m_sessions->start(m_ftp->port(), m_udp->port(), error)) {
        m_cleaner = std::make_unique<UploadCleaner>(
            m_config.filesFolder().toStdString(), m_config.uploadKeepDays,
            [this] { return m_store->offeredFileNames(); }, [this](const std::string& line) { log(line); });
        return true;
    }
    // Whatever did start is torn down, leaving the server fully stopped.
    m_udp.reset();
    m_ftp.reset();
    m_sessions.reset();
    return false;
}

// FTP passwords travel in plain text, as the clients send them; disabled accounts cannot sign in.
bool KroServer::ftpSignIn(const std::string& user, const std::string& password) {
    // Name and password arrive in the wire code page and are converted with the store's codec
    // before the lookup and the check.
    const auto account = m_store->findAccount(m_store->codec().fromWire(user));
    const std::string text = m_store->codec().fromWire(password).toStdString();
    return account && !account->disabled && verifyPassword(account->storedPassword.toStdString(), text);
}

void KroServer::stop() {
    if (!m_sessions) return;
    // The cleaner and UDP go first, since they call into the store and the session registry; the
    // session service is stopped before it is destroyed.
    m_cleaner.reset();
    m_udp.reset();
    m_ftp.reset();
    m_sessions->stop();
    m_sessions.reset();
    log(currentDateTimeText() + std::string(kServerStopped));
}

}  // namespace kro::server
