/*
 * Runs the server's TCP side. start opens the listener, then accepts connections on the first
 * executor of the I/O pool and spreads them over its executors in turn. Each connection's frames
 * come back through handleFrame, and dispatch hands conversation commands to the router. A sign-in
 * pauses its connection, waits out the throttle's delay, and has its password checked on the
 * separate check pool. It then finishes on the connection's own executor, where earlier sessions
 * of the same user are kicked and stored messages are delivered. stop closes the listener and
 * every connection before the pool and the check pool go away, and the destructor calls it.
 */
#include "server/core/SessionService.h"

#include <asio/post.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"
#include "protocol/PasswordRule.h"
#include "protocol/SessionRecords.h"
#include "protocol/WireTexts.h"
#include "server/core/Listener.h"
#include "server/core/PasswordHash.h"
#include "server/core/ServerTexts.h"

namespace kro::server {
namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr auto kStopWait = std::chrono::seconds(5);
// A kicked connection gets this long to take its last messages before it is closed anyway.
constexpr auto kKickFlushLimit = std::chrono::seconds(2);
// Sign-ins waiting for a password check; more than this is a flood, not a company.
constexpr std::size_t kMaxWaitingChecks = 4096;
// Passed to the limiter as its per-kind, per-second cap, with the kind taken by kindOf.
constexpr std::size_t kClientLogLinesPerKindAndSecond = 20;
// Long enough for the rows and writes of an ended connection to be freed on the other threads.
constexpr auto kTrimDelay = std::chrono::milliseconds(500);

// The kind of a connection's log line, for the limit: the words before its first colon or quote.
std::string_view kindOf(std::string_view line) {
    // For example, "accept: out of files" gives "accept", and "sign-in refused: x" gives "sign-in
    // refused". A line with neither a colon nor a quote gets npos from find_first_of, so the whole
    // line is its kind.
    return line.substr(0, line.find_first_of(":'"));
}

// Wraps a built message in one shared, const buffer, so the same bytes can go to several
// connections, as the single kick in replaceEarlierSessions does.
SharedBuffer share(Buffer message) {
    return std::make_shared<const Buffer>(std::move(message));
}

}  // namespace

// Members are built in their declaration order: the registry takes the pool's executors, and the
// router takes the registry and logs through the client log limiter. Nothing runs until start.
SessionService::SessionService(ServerStore& store, const TextCipher& cipher, SessionObserver& observer,
                               std::size_t threads, const SessionSettings& settings)
    : m_store(store),
      m_cipher(cipher),
      m_observer(observer),
      m_pool(threads),
      m_clientLog([this](const std::string& line) { log(line); }, kClientLogLinesPerKindAndSecond),
      m_registry(m_pool.executors()),
      m_settings(settings),
      m_router(m_registry, store, settings.maxWaitingPerUser,
               [this](std::string_view kind, const std::string& line) { m_clientLog.log(kind, line); }),
      m_trimmer(m_pool.first(), kTrimDelay) {}

// Stopping first ends the pool threads and password checks, whose handlers use this object's
// members, before those members are destroyed.
SessionService::~SessionService() {
    stop();
}

// A second call while running returns true and changes nothing. The port actually bound is written
// back into m_settings, so every sign-in answer announces it; with port 0 that is the port the
// system chose. The check pool gets one worker per I/O executor and refuses work beyond
// kMaxWaitingChecks waiting checks.
bool SessionService::start(std::uint16_t announcedFtpPort, std::uint16_t announcedUdpPort, QString* error) {
    if (m_running) return true;
    m_acceptor = openListener(m_pool.first(), m_settings.tcpPort, "TCP", error);
    if (!m_acceptor) return false;
    m_port = m_acceptor->local_endpoint().port();
    m_settings.tcpPort = m_port;
    m_settings.ftpPort = announcedFtpPort;
    m_settings.udpPort = announcedUdpPort;
    m_acceptRetry = std::make_unique<asio::steady_timer>(m_pool.first());
    m_checks = std::make_unique<PasswordCheckPool>(m_pool.size(), kMaxWaitingChecks);
    m_running = true;
    m_pool.run();
    // The accept loop starts on the first executor, the same one on which stop later closes the
    // acceptor and cancels the retry timer.
    asio::post(m_pool.first(), [this] { accept(); });
    return true;
}

void SessionService::stop() {
    if (!m_running) return;
    // Cleared first so that onAccept and accept stop rearming the loop.
    m_running = false;
    // Once the acceptor is closed on its own thread, no connection can join the list below.
    std::promise<void> acceptorClosed;
    // The close has to run on the first executor while the pool still runs, so this thread waits
    // on the promise until it has happened.
    asio::post(m_pool.first(), [this, &acceptorClosed] {
        std::error_code ignored;
        m_acceptor->close(ignored);
        m_acceptRetry->cancel();
        acceptorClosed.set_value();
    });
    acceptorClosed.get_future().wait();
    for (const auto& client : m_registry.all()) client->close();
    // Polls every 5 ms, for at most kStopWait, for connectionEnded to have removed each closed
    // connection from the registry.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (m_registry.size() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pool.stop();
    m_checks.reset();
    m_acceptor.reset();
    m_acceptRetry.reset();
}

void SessionService::accept() {
    if (!m_running) return;
    // The new socket is bound to the executor at this index, round robin: with three executors,
    // connections land on 0, 1, 2, 0 and so on.
    const std::size_t shard = m_nextShard++ % m_pool.size();
    m_acceptor->async_accept(m_pool.at(shard),
                             [this, shard](const std::error_code& error, asio::ip::tcp::socket socket) {
                                 onAccept(error, std::move(socket), shard);
                             });
}

void SessionService::onAccept(const std::error_code& error, asio::ip::tcp::socket socket, std::size_t shard) {
    // operation_aborted comes from the close in stop, so the loop ends there without rearming.
    if (error == asio::error::operation_aborted || !m_running) return;
    if (error) {
        // Out of descriptors or the like: wait a moment instead of spinning on the same error.
        m_clientLog.log("accept", "accepting a connection failed: " + error.message());
        // The retry timer calls accept again only if it was not cancelled by stop.
        m_acceptRetry->expires_after(kAcceptRetryDelay);
        m_acceptRetry->async_wait([this](const std::error_code& waitError) {
            if (!waitError) accept();
        });
        return;
    }
    auto client = std::make_shared<ClientConnection>(std::move(socket), *this, m_nextId++, shard);
    // Until a sign-in names the user, the row shows this placeholder and an offline status.
    client->userId = std::string(kNewSignIn);
    client->status = std::string(kStatusOffline);
    // When the registry refuses the connection, it is never started, and only the log records it.
    if (m_registry.add(client, m_settings.maxUnsignedPerAddress)) {
        m_observer.connectionAdded(rowOf(*client));
        // start runs on the connection's own executor, with the sign-in deadline taken from the
        // settings.
        asio::post(client->executor(), [client, limit = m_settings.signInLimit] { client->start(limit); });
    } else {
        connectionLog(*client,
                      "connection refused: too many connections from this address have not signed in");
    }
    // Rearmed after both outcomes, so one refused address does not stop accepting.
    accept();
}

ConnectionHandler::Next SessionService::handleFrame(ClientConnection& client, const Frame& frame) {
    try {
        // An exception closes only this connection, and the frame loop is told to continue, so the
        // close drives its end.
        return dispatch(client, frame);
    } catch (const std::exception& failure) {
        // Whatever broke, it broke for this connection only.
        connectionLog(client, std::string("closed after an error: ") + failure.what());
        client.close();
        return Next::Continue;
    }
}

// Only Login can return Pause. Every other command, unknown ones included, lets the connection
// read its next frame.
ConnectionHandler::Next SessionService::dispatch(ClientConnection& client, const Frame& frame) {
    switch (frame.command) {
        case Command::Chat:
            m_router.relayChat(client, frame);
            break;
        case Command::MultChat:
            m_router.relayMultiChat(client, frame);
            break;
        case Command::FileSend:
            m_router.relayFileSend(client, frame);
            break;
        case Command::AvInvite:
            m_router.relayInvitation(client, frame);
            break;
        case Command::Login:
            return handleLogin(client, frame);
        case Command::Status:
            handleStatus(client, frame);
            break;
        case Command::ChgPass:
            handlePasswordChange(client, frame);
            break;
        case Command::ChgInfo:
            handleDetailsChange(client, frame);
            break;
        default:
            break;  // "alive" only keeps the connection busy
    }
    return Next::Continue;
}

// Runs on a password-check thread: the look-up and the hash never hold up an I/O thread.
SessionService::LoginResult SessionService::checkPassword(const std::string& userId,
                                                          const std::string& cipherPassword,
                                                          SignInAccount& account) {
    // A disabled account is refused exactly like an unknown id.
    const auto found = m_store.findAccount(m_store.codec().fromWire(userId));
    if (!found || found->disabled) return LoginResult::InvalidUsername;
    account = *found;
    std::string password;
    try {
        // Stored hashes are made of the password's UTF-8 text, whatever the wire's code page.
        password = m_store.codec().fromWire(m_cipher.DecryptText(cipherPassword)).toStdString();
    } catch (const CipherError&) {
        return LoginResult::InvalidPassword;
    }
    const std::string stored = account.storedPassword.toStdString();
    // The cache is keyed by the upper-cased id, so spellings that differ only in case share one
    // entry.
    const std::string key = upperCased(userId);
    // A cached match skips the hash verification.
    if (m_credentials.matches(key, stored, password)) return LoginResult::Success;
    if (!verifyPassword(stored, password)) return LoginResult::InvalidPassword;
    if (isPasswordHash(stored)) {
        m_credentials.remember(key, stored, password);
        return LoginResult::Success;
    }
    // The stored password was plain text and matched, so it is replaced by its hash. If storing
    // the hash fails, the sign-in still succeeds and only a log line records it.
    const std::string hash = hashPassword(password);
    if (m_store.replacePassword(account.userId, hash)) {
        m_credentials.remember(key, hash, password);
    } else {
        log(userId + ": the password imported in plain text could not be replaced by its hash");
    }
    return LoginResult::Success;
}

// The connection reads nothing more until this sign-in is answered, so one connection never
// has more than one check under way.
ConnectionHandler::Next SessionService::handleLogin(ClientConnection& client, const Frame& frame) {
    LoginRec login;
    decode(frame.record, login);
    // A second sign-in on a signed-in connection first ends that session, which announces the user
    // offline, and arms a new deadline.
    if (client.signedIn) {
        endSession(client);
        client.armSignInDeadline(m_settings.signInLimit);
    }
    // The id being tried is shown in the Active Users view while the check is under way.
    m_registry.setUserId(client, login.userId);
    m_observer.connectionUpdated(rowOf(client));
    checkLater(client.shared_from_this(), login);
    return Next::Pause;
}

void SessionService::checkLater(const std::shared_ptr<ClientConnection>& client, const LoginRec& login) {
    const auto delay =
        m_throttle.delayFor(client->peerIp, upperCased(login.userId), SignInThrottle::Clock::now());
    if (delay == SignInThrottle::Clock::duration::zero()) return checkInPool(client, login);
    // The timer runs on the connection's executor, and its own handler holds a copy of it, which
    // keeps it alive until it fires.
    auto timer = std::make_shared<asio::steady_timer>(client->executor(), delay);
    timer->async_wait([this, client, login, timer](const std::error_code& error) {
        if (!error) checkInPool(client, login);
    });
}

void SessionService::checkInPool(const std::shared_ptr<ClientConnection>& client, const LoginRec& login) {
    // Checked before queueing and again when a worker starts, because the connection can close
    // while the check waits.
    if (client->closing()) return;
    const bool queued = m_checks->submit([this, client, login] {
        if (client->closing()) return;  // nobody waits for this answer any more
        SignInAccount account;
        LoginResult result = LoginResult::Failed;
        // An exception leaves the result Failed, and finishLogin then closes the connection
        // without an answer.
        try {
            result = checkPassword(login.userId, login.password, account);
        } catch (const std::exception& failure) {
            log(login.userId + ": the sign-in could not be checked: " + failure.what());
        }
        // The answer goes back to the connection's own executor, so finishLogin runs with that
        // connection's other handlers.
        asio::post(client->executor(),
                   [this, client, login, result, account] { finishLogin(*client, login, result, account); });
    });
    // A refused submission means kMaxWaitingChecks checks are already waiting; this connection is
    // closed instead.
    if (!queued) {
        connectionLog(*client, "sign-in flood: closed, too many sign-ins are waiting to be checked");
        client->close();
    }
}

void SessionService::finishLogin(ClientConnection& client, const LoginRec& login, LoginResult result,
                                 const SignInAccount& account) {
    const bool refused = result == LoginResult::InvalidUsername || result == LoginResult::InvalidPassword;
    // Counted even when the guesser has gone: closing early must not escape the delay.
    if (refused) m_throttle.refused(client.peerIp, upperCased(login.userId), SignInThrottle::Clock::now());
    if (client.closing()) return;
    if (result == LoginResult::Failed) return client.close();
    if (refused) return refuseLogin(client, result);
    // Success clears only the user id's count; the address keeps its count.
    m_throttle.succeeded(upperCased(login.userId));
    const auto& codec = m_store.codec();
    // The registry records the sign-in and returns any earlier sessions of the same user, which
    // are then kicked.
    replaceEarlierSessions(m_registry.signIn(client, codec.toWire(account.deptName), currentDateTimeText(),
                                             codec.toWire(account.rights)));
    client.disarmSignInDeadline();
    m_observer.connectionUpdated(rowOf(client));
    // The directory text is sent only when the sign-in has relogin 0.
    sendSignInAnswer(client, account, login.relogin == 0);
    // Stored messages follow the sign-in answer, and reading resumes only after both are queued.
    m_router.deliverStored(client);
    log(currentDateTimeText() + "  " + client.userId + std::string(kSignInSuffix));
    client.resume();
}

void SessionService::refuseLogin(ClientConnection& client, LoginResult result) {
    const auto reason = result == LoginResult::InvalidUsername ? kFailInvalidUsername : kFailInvalidPassword;
    connectionLog(client, "sign-in refused: " + std::string(reason));
    // The failure reason goes out first, then the kick, and reading resumes as usual.
    client.send(share(buildFailLog({std::string(reason)})));
    client.send(share(buildKikOut({std::string(kKickAfterFailLog)})));
    client.resume();
}

void SessionService::sendSignInAnswer(ClientConnection& client, const SignInAccount& account,
                                      bool withDirectory) {
    SucLogRec answer;
    answer.firstName = m_store.codec().toWire(account.firstName);
    answer.serverAddresses = m_settings.serverAddresses;
    answer.tcpPort = m_settings.tcpPort;
    answer.ftpPort = m_settings.ftpPort;
    answer.udpPort = m_settings.udpPort;
    answer.rights = client.rights;
    answer.encryptMsg = m_settings.encryptMsg;
    answer.maxFileSizeMb = m_settings.fileLimitMb;
    // A null directory, or none asked for, is sent as an empty string.
    const auto directory = withDirectory ? m_store.directoryText() : nullptr;
    const std::string online = m_registry.onlineText();
    client.send(share(buildSucLog(answer, directory ? *directory : std::string(), online)));
}

void SessionService::replaceEarlierSessions(const ConnectionRegistry::SignIn& signIn) {
    if (signIn.replaced.empty()) return;
    // One shared kick buffer serves every replaced session.
    const SharedBuffer kick = share(buildKikOut({std::string(kRepeatLogin)}));
    for (const auto& [earlier, userId] : signIn.replaced) {
        // Everybody but the new session hears that the earlier one is gone, before the new one speaks.
        m_router.broadcastOffline(userId, signIn.number - 1);
        // The earlier connection has kKickFlushLimit, two seconds, to send the kick before it is
        // closed anyway.
        earlier->kick(kick, kKickFlushLimit);
    }
}

void SessionService::endSession(ClientConnection& client) {
    // Offline is announced only when the registry says the connection was signed in.
    if (m_registry.signOut(client)) m_router.broadcastOffline(client.userId);
}

bool SessionService::isOwnUser(ClientConnection& client, const std::string& userId,
                               const std::string& refusal) {
    // The comparison is upper-cased, so "abc" matches a session signed in as "ABC". A connection
    // that is not signed in is always refused.
    if (client.signedIn && upperCased(userId) == client.upperId) return true;
    connectionLog(client, refusal + " for '" + userId + "' that is not the signed-in user");
    return false;
}

void SessionService::handleStatus(ClientConnection& client, const Frame& frame) {
    StatusRec status;
    decode(frame.record, status);
    if (!isOwnUser(client, status.userId, "dropped a status")) return;
    m_registry.setStatus(client, status.status);
    Buffer message = newMessage(Command::Status, kStatusRecSize);
    // The broadcast copies the first kStatusRecSize bytes of the received record behind a new
    // header, without re-encoding it.
    std::copy_n(frame.record.begin(), kStatusRecSize, message.begin() + kHeadSize);
    m_router.broadcastStatus(client.userId, share(std::move(message)));
}

void SessionService::handlePasswordChange(ClientConnection& client, const Frame& frame) {
    ChgPassRec change;
    decode(frame.record, change);
    if (!isOwnUser(client, change.userId, "refused a password change")) return;
    // The password rule is checked before the store is touched. Refusals are only logged, and the
    // client gets no answer.
    if (const auto problem = passwordProblem(change.newPassword)) {
        connectionLog(client, "refused a password change: " + *problem);
        return;
    }
    const auto& codec = m_store.codec();
    if (!m_store.changePassword(codec.fromWire(change.userId), codec.fromWire(change.newPassword))) {
        connectionLog(client, "the password change could not be stored");
        return;
    }
    // On success, the received message is echoed back unchanged as the confirmation.
    client.send(share(Buffer(frame.message.begin(), frame.message.end())));
}

void SessionService::handleDetailsChange(ClientConnection& client, const Frame& frame) {
    ChgInfoRec change;
    decode(frame.record, change);
    if (!isOwnUser(client, change.userId, "refused a details change")) return;
    // A details change also needs the OwnDetails right, on top of being the user's own.
    if (!hasRight(client.rights, Right::OwnDetails)) {
        connectionLog(client, "refused a details change: no right to change own details");
        return;
    }
    if (!m_store.changeDetails(change)) {
        connectionLog(client, "the details change could not be stored");
        return;
    }
    client.send(share(Buffer(frame.message.begin(), frame.message.end())));
    // The observer is told because the stored directory has changed.
    m_observer.directoryChanged();
}

void SessionService::connectionEnded(ClientConnection& client) {
    // A connection that held a large queue asks the trimmer to run, after kTrimDelay.
    if (client.heldLargeQueue()) m_trimmer.requestTrim();
    const bool wasSignedIn = m_registry.remove(client);
    m_observer.connectionRemoved(client.id());
    // Only a signed-in connection logs a sign-out and announces the user offline.
    if (!wasSignedIn) return;
    log(currentDateTimeText() + "  " + client.userId + std::string(kSignOutSuffix));
    m_router.broadcastOffline(client.userId);
}

void SessionService::undelivered(ClientConnection& client, std::vector<SharedBuffer> messages) {
    // Messages still queued on the ended connection are handed to the router to reroute.
    m_router.reroute(client, messages);
}

void SessionService::connectionLog(ClientConnection& client, const std::string& line) {
    // The kind comes from the line without the user and address prefix, so the prefix never
    // changes which limit applies.
    m_clientLog.log(kindOf(line), client.userId + " (" + client.peerIp + ":" +
                                      std::to_string(client.peerPort) + "): " + line);
}

void SessionService::disconnect(std::uint64_t connectionId) {
    if (const auto client = m_registry.find(connectionId)) {
        // The kick is delivered like any other message, and an unknown id does nothing.
        client->deliver(share(buildKikOut({std::string(kDisconnectedByServer)})));
    }
}

void SessionService::log(const std::string& line) {
    m_observer.logLine(line);
}

ConnectionRow SessionService::rowOf(const ClientConnection& client) const {
    return {client.id(), client.userId, client.deptName, client.peerIp, client.peerPort, client.signInTime};
}

}  // namespace kro::server
