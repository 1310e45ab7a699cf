#include "server/core/SessionService.h"

#include <asio/post.hpp>

#include <chrono>
#include <thread>

#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"
#include "protocol/PasswordRule.h"
#include "protocol/SessionRecords.h"
#include "protocol/WireTexts.h"
#include "server/core/Listener.h"
#include "server/core/PasswordHash.h"
#include "server/core/ServerTexts.h"

namespace kro {
namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr auto kStopWait = std::chrono::seconds(5);

SharedBuffer share(Buffer message) { return std::make_shared<const Buffer>(std::move(message)); }

}  // namespace

SessionService::SessionService(ServerStore& store, const TextCipher& cipher, SessionObserver& observer,
                               std::size_t threads)
    : m_store(store),
      m_cipher(cipher),
      m_observer(observer),
      m_pool(threads),
      m_relays(m_registry, store, [this](const std::string& line) { log(line); }) {}

SessionService::~SessionService() { stop(); }

bool SessionService::start(const SessionSettings& settings, QString* error) {
    if (m_running) return true;
    m_settings = settings;
    m_acceptor = openListener(m_pool.first(), settings.tcpPort, "TCP", error);
    if (!m_acceptor) return false;
    m_port = m_acceptor->local_endpoint().port();
    m_settings.tcpPort = m_port;
    m_acceptRetry = std::make_unique<asio::steady_timer>(m_pool.first());
    m_running = true;
    m_pool.run();
    asio::post(m_pool.first(), [this] { accept(); });
    return true;
}

void SessionService::stop() {
    if (!m_running) return;
    m_running = false;
    asio::post(m_pool.first(), [this] {
        std::error_code ignored;
        m_acceptor->close(ignored);
        m_acceptRetry->cancel();
    });
    for (const auto& client : m_registry.all()) client->close();
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (m_registry.size() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pool.stop();
    m_acceptor.reset();
    m_acceptRetry.reset();
}

void SessionService::accept() {
    if (!m_running) return;
    m_acceptor->async_accept(m_pool.next(), [this](const std::error_code& error, asio::ip::tcp::socket socket) {
        onAccept(error, std::move(socket));
    });
}

void SessionService::onAccept(const std::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted || !m_running) return;
    if (error) {
        // Out of descriptors or the like: wait a moment instead of spinning on the same error.
        log("accepting a connection failed: " + error.message());
        m_acceptRetry->expires_after(kAcceptRetryDelay);
        m_acceptRetry->async_wait([this](const std::error_code& waitError) {
            if (!waitError) accept();
        });
        return;
    }
    auto client = std::make_shared<TClient>(std::move(socket), *this, m_nextId++);
    client->UserID = std::string(kNewSignIn);
    client->Status = std::string(kStatusOffline);
    m_registry.add(client);
    m_observer.connectionAdded(rowOf(*client));
    asio::post(client->executor(), [client] { client->start(); });
    accept();
}

void SessionService::handleFrame(TClient& client, const Frame& frame) {
    try {
        dispatch(client, frame);
    } catch (const std::exception& failure) {
        // Whatever broke, it broke for this connection only.
        connectionLog(client, std::string("closed after an error: ") + failure.what());
        client.close();
    }
}

void SessionService::dispatch(TClient& client, const Frame& frame) {
    switch (frame.command) {
        case Command::Chat:
            return m_relays.RelayChat(client, frame);
        case Command::MultChat:
            return m_relays.RelayMultiChat(client, frame);
        case Command::FileSend:
            return m_relays.RelayFileSend(client, frame);
        case Command::Login:
            return handleLogin(client, frame);
        case Command::Status:
            return handleStatus(client, frame);
        case Command::ChgPass:
            return handleChgPass(client, frame);
        case Command::ChgInfo:
            return handleChgInfo(client, frame);
        default:
            return;  // "alive" only keeps the connection busy
    }
}

SessionService::LoginResult SessionService::CheckLogin(const std::string& userId, const std::string& cipherPassword,
                                                       SignInAccount& account) {
    const auto found = m_store.findAccount(m_store.codec().fromWire(userId));
    if (!found || found->disabled) return LoginResult::InvalidUsername;
    account = *found;
    std::string password;
    try {
        password = m_cipher.DecryptText(cipherPassword);
    } catch (const CipherError&) {
        return LoginResult::InvalidPassword;
    }
    const std::string stored = account.passWd.toStdString();
    const std::string key = upperCased(userId);
    if (m_credentials.matches(key, stored, password)) return LoginResult::Success;
    if (!verifyPassword(stored, password)) return LoginResult::InvalidPassword;
    if (isPasswordHash(stored)) {
        m_credentials.remember(key, stored, password);
    } else if (!m_store.replacePassword(account.userLog, hashPassword(password))) {
        log(userId + ": the password imported in plain text could not be replaced by its hash");
    }
    return LoginResult::Success;
}

void SessionService::handleLogin(TClient& client, const Frame& frame) {
    LoginRec login;
    decode(frame.record, login);
    if (client.signedIn) endSession(client);
    m_registry.setUserId(client, login.userId);
    m_observer.connectionUpdated(rowOf(client));

    SignInAccount account;
    const LoginResult result = CheckLogin(login.userId, login.password, account);
    if (result != LoginResult::Success) {
        const auto reason = result == LoginResult::InvalidUsername ? kFailInvalidUsername : kFailInvalidPassword;
        client.send(share(buildFailLog({std::string(reason)})));
        client.send(share(buildKikOut({std::string(kKickAfterFailLog)})));
        return;
    }
    KickEarlierSession(client);
    const auto& codec = m_store.codec();
    m_registry.signIn(client, codec.toWire(account.deptName), currentDateTimeText(), codec.toWire(account.rights));
    m_observer.connectionUpdated(rowOf(client));
    sendSucLog(client, account, login.relogin == 0);
    m_relays.DeliverStored(client);
    log(currentDateTimeText() + "  " + client.UserID + std::string(kSignInSuffix));
}

void SessionService::sendSucLog(TClient& client, const SignInAccount& account, bool withDirectory) {
    SucLogRec answer;
    answer.firstName = m_store.codec().toWire(account.firstName);
    answer.serverAddresses = m_settings.serverAddresses;
    answer.tcpPort = m_settings.tcpPort;
    answer.ftpPort = m_settings.ftpPort;
    answer.udpPort = m_settings.udpPort;
    answer.rights = client.rights;
    answer.encryptMsg = m_settings.encryptMsg;
    answer.maxFileSizeMb = m_settings.fileLimitMb;
    const auto directory = withDirectory ? m_store.BuildDirectoryText() : nullptr;
    const std::string online = m_registry.onlineText();
    client.send(share(buildSucLog(answer, directory ? *directory : std::string(), online)));
}

void SessionService::KickEarlierSession(TClient& client) {
    const auto earlier = m_registry.signedInAs(upperCased(client.UserID), &client);
    if (earlier.empty()) return;
    const SharedBuffer kick = share(buildKikOut({std::string(kRepeatLogin)}));
    for (const auto& other : earlier) {
        // Taken out of the index here, so the Offline notice goes out before this sign-in's answer.
        if (m_registry.signOut(*other)) m_relays.broadcastOffline(other->UserID);
        other->kick(kick);
    }
}

void SessionService::endSession(TClient& client) {
    if (m_registry.signOut(client)) m_relays.broadcastOffline(client.UserID);
}

bool SessionService::isOwnUser(TClient& client, const std::string& userId, const std::string& refusal) {
    if (client.signedIn && upperCased(userId) == client.upperId) return true;
    connectionLog(client, refusal + " for '" + userId + "' that is not the signed-in user");
    return false;
}

void SessionService::handleStatus(TClient& client, const Frame& frame) {
    StatusRec status;
    decode(frame.record, status);
    if (!isOwnUser(client, status.userId, "dropped a status")) return;
    m_registry.setStatus(client, status.status);
    Buffer message = newMessage(Command::Status, kStatusRecSize);
    std::copy_n(frame.record.begin(), kStatusRecSize, message.begin() + kHeadSize);
    m_relays.BroadcastStatus(share(std::move(message)));
}

void SessionService::handleChgPass(TClient& client, const Frame& frame) {
    ChgPassRec change;
    decode(frame.record, change);
    if (!isOwnUser(client, change.userId, "refused a password change")) return;
    if (const auto problem = passwordProblem(change.newPassword)) {
        connectionLog(client, "refused a password change: " + *problem);
        return;
    }
    const auto& codec = m_store.codec();
    if (!m_store.ChangePassword(codec.fromWire(change.userId), codec.fromWire(change.newPassword))) {
        connectionLog(client, "the password change could not be stored");
        return;
    }
    client.send(share(Buffer(frame.message.begin(), frame.message.end())));
}

void SessionService::handleChgInfo(TClient& client, const Frame& frame) {
    ChgInfoRec change;
    decode(frame.record, change);
    if (!isOwnUser(client, change.userId, "refused a details change")) return;
    if (!hasRight(client.rights, Right::OwnDetails)) {
        connectionLog(client, "refused a details change: no right to change own details");
        return;
    }
    if (!m_store.ChangeDetails(change)) {
        connectionLog(client, "the details change could not be stored");
        return;
    }
    client.send(share(Buffer(frame.message.begin(), frame.message.end())));
}

void SessionService::connectionEnded(TClient& client) {
    const bool wasSignedIn = m_registry.remove(client);
    m_observer.connectionRemoved(client.id());
    log(currentDateTimeText() + "  " + client.UserID + std::string(kSignOutSuffix));
    if (wasSignedIn) m_relays.broadcastOffline(client.UserID);
}

void SessionService::connectionLog(TClient& client, const std::string& line) {
    log(client.UserID + " (" + client.PeerIP + ":" + std::to_string(client.PeerPort) + "): " + line);
}

void SessionService::disconnect(std::uint64_t connectionId) {
    if (const auto client = m_registry.find(connectionId)) {
        client->deliver(share(buildKikOut({std::string(kDisconnectedByServer)})));
    }
}

void SessionService::log(const std::string& line) { m_observer.logLine(line); }

ConnectionRow SessionService::rowOf(const TClient& client) const {
    return {client.id(), client.UserID, client.DeptName, client.PeerIP, client.PeerPort, client.SignInTime};
}

}  // namespace kro
