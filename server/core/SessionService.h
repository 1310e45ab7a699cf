#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "protocol/TextCipher.h"
#include "server/core/ConnectionRegistry.h"
#include "server/core/CredentialCache.h"
#include "server/core/HeapTrimmer.h"
#include "server/core/IoContextPool.h"
#include "server/core/LogLimiter.h"
#include "server/core/MessageRouter.h"
#include "server/core/PasswordCheckPool.h"
#include "server/core/ServerStore.h"
#include "server/core/SessionObserver.h"
#include "server/core/SignInThrottle.h"

namespace kro::server {

// What every sign-in answer announces.
struct SessionSettings {
    std::uint16_t tcpPort = 7412;
    std::uint16_t ftpPort = 7416;
    std::uint16_t udpPort = 7418;
    bool encryptMsg = true;
    std::int32_t fileLimitMb = 3;
    std::string serverAddresses;  // CR LF ended lines
    // What one connection and one address may hold before signing in, and what may wait for
    // one user in the offline store.
    std::chrono::seconds signInLimit{30};
    std::size_t maxUnsignedPerAddress = 64;
    std::size_t maxWaitingPerUser = 1000;
};

// The TCP service: accepts connections on a pool of I/O threads, signs users in, and hands
// conversations to the relays. Nothing here waits on another connection or on the observer.
class SessionService : public ConnectionHandler {
public:
    SessionService(ServerStore& store, const TextCipher& cipher, SessionObserver& observer,
                   std::size_t threads, const SessionSettings& settings);
    ~SessionService() override;

    // Listens on all local addresses; port 0 picks a free port (tests).
    bool start(std::uint16_t announcedFtpPort, std::uint16_t announcedUdpPort, QString* error);
    // Ends every connection and waits for their ends.
    void stop();
    bool running() const { return m_running; }
    std::uint16_t port() const { return m_port; }

    // The administrator's disconnect: the client is told and closes the connection itself.
    void disconnect(std::uint64_t connectionId);
    MessageRouter& router() { return m_router; }
    ConnectionRegistry& registry() { return m_registry; }

    Next handleFrame(ClientConnection& client, const Frame& frame) override;
    void connectionEnded(ClientConnection& client) override;
    void undelivered(ClientConnection& client, std::vector<SharedBuffer> messages) override;
    void connectionLog(ClientConnection& client, const std::string& line) override;

private:
    enum class LoginResult { Success, InvalidUsername, InvalidPassword, Failed };

    void accept();
    void onAccept(const std::error_code& error, asio::ip::tcp::socket socket, std::size_t shard);
    Next dispatch(ClientConnection& client, const Frame& frame);
    Next handleLogin(ClientConnection& client, const Frame& frame);
    void checkLater(const std::shared_ptr<ClientConnection>& client, const LoginRec& login);
    void checkInPool(const std::shared_ptr<ClientConnection>& client, const LoginRec& login);
    LoginResult checkPassword(const std::string& userId, const std::string& cipherPassword,
                              SignInAccount& account);
    void finishLogin(ClientConnection& client, const LoginRec& login, LoginResult result,
                     const SignInAccount& account);
    void refuseLogin(ClientConnection& client, LoginResult result);
    void replaceEarlierSessions(const ConnectionRegistry::SignIn& signIn);
    void endSession(ClientConnection& client);
    bool isOwnUser(ClientConnection& client, const std::string& userId, const std::string& refusal);
    void handleStatus(ClientConnection& client, const Frame& frame);
    void handlePasswordChange(ClientConnection& client, const Frame& frame);
    void handleDetailsChange(ClientConnection& client, const Frame& frame);
    void sendSignInAnswer(ClientConnection& client, const SignInAccount& account, bool withDirectory);
    void log(const std::string& line);
    ConnectionRow rowOf(const ClientConnection& client) const;

    ServerStore& m_store;
    const TextCipher& m_cipher;
    SessionObserver& m_observer;
    IoContextPool m_pool;
    LogLimiter m_clientLog;
    ConnectionRegistry m_registry;
    SessionSettings m_settings;
    MessageRouter m_router;
    CredentialCache m_credentials;
    SignInThrottle m_throttle;
    HeapTrimmer m_trimmer;
    std::unique_ptr<asio::ip::tcp::acceptor> m_acceptor;
    std::unique_ptr<asio::steady_timer> m_acceptRetry;
    std::atomic<std::uint64_t> m_nextId{1};
    std::size_t m_nextShard = 0;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_running{false};
    // Last: its workers call into everything above, so it stops first.
    std::unique_ptr<PasswordCheckPool> m_checks;
};

}  // namespace kro::server
