/*
 * Runs the FTP listener on a thread pool. start() opens the acceptor and keeps one accept
 * outstanding. Each accepted socket is admitted against a total limit and a per-address limit
 * under a mutex, and an admitted socket gets an FtpSession started on its own executor.
 * sessionEnded() gives the counts back.
 */
#include "server/core/FtpService.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "server/core/FtpSession.h"
#include "server/core/Listener.h"

namespace kro::server {

FtpService::FtpService(FtpAuthenticator authenticate, SessionObserver& observer, std::size_t threads)
    : m_authenticate(std::move(authenticate)), m_observer(observer), m_pool(threads) {}

FtpService::~FtpService() {
    stop();
}

bool FtpService::start(const FtpSettings& settings, QString* error) {
    m_settings = settings;
    m_acceptor = openListener(m_pool.first(), settings.port, "FTP", error);
    if (!m_acceptor) return false;
    // Records the port the acceptor is actually bound to, read back from the socket.
    m_port = m_acceptor->local_endpoint().port();
    m_running = true;
    m_pool.run();
    // The first accept runs on the pool's first executor, the same one on which stop() closes the
    // acceptor.
    asio::post(m_pool.first(), [this] { accept(); });
    return true;
}

// Sessions end when the pool that runs them is destroyed with this service.
void FtpService::stop() {
    if (!m_running) return;
    m_running = false;
    // Closing the acceptor on its own executor cancels the pending accept, which then completes
    // with operation_aborted.
    asio::post(m_pool.first(), [this] {
        std::error_code ignored;
        m_acceptor->close(ignored);
    });
    m_pool.stop();
    m_acceptor.reset();
}

void FtpService::accept() {
    m_acceptor->async_accept(
        m_pool.next(), [this](const std::error_code& error, asio::ip::tcp::socket socket) {
            // After an abort or a stop no new accept is started, which ends the accept loop.
            if (error == asio::error::operation_aborted || !m_running) return;
            if (!error) {
                std::error_code ignored;
                const std::string address = socket.remote_endpoint(ignored).address().to_string();
                std::string refusal;
                if (admit(address, &refusal)) {
                    auto session = std::make_shared<FtpSession>(std::move(socket), *this);
                    asio::post(session->executor(), [session] { session->start(); });
                } else {
                    // A refused client is sent the 421 line before its socket is closed.
                    asio::write(socket, asio::buffer(refusal), ignored);
                    socket.close(ignored);
                }
            }
            // Any other accept error skips that socket but keeps accepting.
            accept();
        });
}

bool FtpService::admit(const std::string& address, std::string* refusal) {
    std::lock_guard lock(m_mutex);
    // With maxConnections 10 and ten sessions open, an eleventh connection is refused before its
    // address is checked.
    if (m_sessions >= m_settings.maxConnections) {
        *refusal =
            "421 Too many connections (at most " + std::to_string(m_settings.maxConnections) + ").\r\n";
        return false;
    }
    if (m_perAddress[address] >= m_settings.maxPerAddress) {
        *refusal = "421 Too many connections from your address (at most " +
                   std::to_string(m_settings.maxPerAddress) + ").\r\n";
        return false;
    }
    // Both counts rise only when both limits pass; sessionEnded lowers them again.
    ++m_perAddress[address];
    ++m_sessions;
    return true;
}

void FtpService::sessionEnded(const std::string& address) {
    std::lock_guard lock(m_mutex);
    --m_sessions;
    // The entry for an address is removed once its count reaches zero.
    if (--m_perAddress[address] == 0) m_perAddress.erase(address);
}

}  // namespace kro::server
