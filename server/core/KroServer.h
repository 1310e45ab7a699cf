#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "protocol/TextCipher.h"
#include "server/core/FtpService.h"
#include "server/core/UploadCleaner.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerStore.h"
#include "server/core/SessionObserver.h"
#include "server/core/SessionService.h"
#include "server/core/UdpService.h"

namespace kro::server {

// The server without its window: the configuration, the store and the services, started and
// stopped together. Used by the window and by the headless programs alike.
class KroServer {
public:
    KroServer(QString dataDir, SessionObserver& observer);
    ~KroServer();

    // Opens the database of these settings without starting the services (the window's
    // administration works on it while the server is stopped).
    bool open(const ServerConfig& config, QString* error);

    // Reads config.ini and starts with it.
    bool start(QString* error);
    // Starts with these settings: saves them, brings the stored texts into the form the
    // message-cipher flag asks for, then starts the services.
    bool start(ServerConfig config, QString* error);
    void stop();
    bool running() const { return m_sessions && m_sessions->running(); }

    // Valid while running.
    const ServerConfig& config() const { return m_config; }
    ServerStore* store() { return m_store.get(); }
    SessionService* sessions() { return m_sessions.get(); }
    std::uint16_t tcpPort() const { return m_sessions ? m_sessions->port() : 0; }
    std::uint16_t ftpPort() const { return m_ftp ? m_ftp->port() : 0; }
    std::uint16_t udpPort() const { return m_udp ? m_udp->port() : 0; }

private:
    bool openStore(QString* error);
    bool startServices(const SessionSettings& settings, QString* error);
    bool ftpSignIn(const std::string& user, const std::string& password);
    bool applyEncryptMsg();
    bool encryptMsgInFile() const;
    void adviseFirstSteps();
    void log(const std::string& line) { m_observer.logLine(line); }

    QString m_dataDir;
    SessionObserver& m_observer;
    ServerConfig m_config;
    std::unique_ptr<TextCipher> m_cipher;
    std::unique_ptr<ServerStore> m_store;
    std::unique_ptr<SessionService> m_sessions;
    std::unique_ptr<FtpService> m_ftp;
    std::unique_ptr<UploadCleaner> m_cleaner;
    std::unique_ptr<UdpService> m_udp;
};

}  // namespace kro::server
