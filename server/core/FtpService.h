#pragma once

#include <asio/ip/tcp.hpp>

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/core/IoContextPool.h"
#include "server/core/SessionObserver.h"

namespace kro::server {

struct FtpSettings {
    std::uint16_t port = 7416;
    std::filesystem::path folder;
    // Ports for passive data connections; 0 and 0: any free port.
    std::uint16_t passiveMin = 0;
    std::uint16_t passiveMax = 0;
    std::size_t maxConnections = 200;
    std::size_t maxPerAddress = 16;
    // Largest upload in bytes; 0: no limit.
    std::uint64_t uploadLimit = 0;
};

using FtpAuthenticator = std::function<bool(const std::string& user, const std::string& password)>;

// The file relay: our own FTP service for the uploads and downloads of file transfers. Every
// name is a plain file directly in the upload folder.
class FtpService {
public:
    FtpService(FtpAuthenticator authenticate, SessionObserver& observer, std::size_t threads);
    ~FtpService();

    bool start(const FtpSettings& settings, QString* error);
    void stop();
    std::uint16_t port() const { return m_port; }
    const FtpSettings& settings() const { return m_settings; }

    // Session bookkeeping, for the connection limits.
    void sessionEnded(const std::string& address);
    bool authenticate(const std::string& user, const std::string& password) const {
        return m_authenticate(user, password);
    }
    void log(const std::string& line) { m_observer.logLine(line); }

private:
    void accept();
    bool admit(const std::string& address, std::string* refusal);

    FtpAuthenticator m_authenticate;
    SessionObserver& m_observer;
    FtpSettings m_settings;
    std::unique_ptr<asio::ip::tcp::acceptor> m_acceptor;
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_perAddress;
    std::size_t m_sessions = 0;
    std::uint16_t m_port = 0;
    bool m_running = false;
    // Last, so it is destroyed first: the sessions it still holds end while the rest is alive.
    IoContextPool m_pool;
};

}  // namespace kro::server
