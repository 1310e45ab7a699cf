/*
 * Keeps the server's view of its connections: all open ones by id, the signed-in ones by
 * upper-cased user id and in id order, a count per address of those not yet signed in, and per
 * shard the signed-in members that a status broadcast walks. The main mutex guards the maps and
 * the session fields written through it. Each shard's mutex guards that shard's member list and
 * pending notices, and where both locks are held the shard's is taken second. Status notices are
 * queued per shard and handed out in one timed walk on that shard's thread.
 */
#include "server/core/ConnectionRegistry.h"

#include <asio/post.hpp>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "protocol/DirectoryText.h"

namespace kro::server {

namespace {

// How long status notices gather before they are handed out.
constexpr auto kNoticeGathering = std::chrono::milliseconds(10);

}  // namespace

// Only ASCII letters are raised and other bytes are left as they are, so "alice9" becomes
// "ALICE9".
std::string upperCased(std::string_view id) {
    std::string upper(id);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

ConnectionRegistry::ConnectionRegistry(std::vector<asio::any_io_executor> shards) {
    // The position of each executor in this list is the shard number that signIn and signOutLocked
    // look up through client.shard().
    for (auto& executor : shards) m_shards.push_back(std::make_unique<Shard>(std::move(executor)));
}

// The count lives under the main mutex. An address whose count drops to zero is erased, so the map
// holds only addresses that have unsigned connections.
void ConnectionRegistry::countUnsigned(const ClientConnection& client, int change) {
    auto& count = m_unsignedByAddress[client.peerIp];
    count += change;
    if (count == 0) m_unsignedByAddress.erase(client.peerIp);
}

bool ConnectionRegistry::add(const std::shared_ptr<ClientConnection>& client, std::size_t maxUnsigned) {
    std::lock_guard lock(m_mutex);
    const auto found = m_unsignedByAddress.find(client->peerIp);
    // The limit is per address: with maxUnsigned 3 and three unsigned connections from one
    // address, a fourth is refused, while signed-in connections no longer count.
    if (found != m_unsignedByAddress.end() && found->second >= maxUnsigned) return false;
    m_connections.emplace(client->id(), client);
    // Every new connection starts as unsigned; signIn takes it out of the count and signOutLocked
    // puts it back.
    countUnsigned(*client, +1);
    return true;
}

bool ConnectionRegistry::remove(ClientConnection& client) {
    // Signing out first returns the connection to the unsigned count, so the decrement below
    // balances it whether or not it was signed in.
    const bool wasSignedIn = signOut(client);
    std::lock_guard lock(m_mutex);
    if (m_connections.erase(client.id()) > 0) countUnsigned(client, -1);
    return wasSignedIn;
}

ConnectionRegistry::SignIn ConnectionRegistry::signIn(ClientConnection& client, const std::string& deptName,
                                                      const std::string& signInTime,
                                                      const std::string& rights) {
    SignIn result;
    std::lock_guard lock(m_mutex);
    client.upperId = upperCased(client.userId);
    client.sessionUserId = client.userId;
    client.deptName = deptName;
    client.signInTime = signInTime;
    client.rights = rights;
    client.status = "Offline";
    if (const auto entry = m_signedIn.find(client.upperId); entry != m_signedIn.end()) {
        // This iterates a copy, because signOutLocked erases from this very vector and may erase
        // the map entry that holds it.
        for (ClientConnection* earlier : std::vector(entry->second)) {
            if (earlier == &client) continue;
            result.replaced.emplace_back(earlier->shared_from_this(), earlier->sessionUserId);
            signOutLocked(*earlier);
        }
    }
    // A connection that is already signed in returns here without a new sign-in number (number
    // stays 0) and is not added to the indexes again; only the user's other sessions were signed
    // out.
    if (client.signedIn) return result;
    client.signedIn = true;
    countUnsigned(client, -1);
    m_signedIn[client.upperId].push_back(&client);
    const auto later =
        std::upper_bound(m_online.begin(), m_online.end(), client.id(),
                         [](std::uint64_t id, const ClientConnection* other) { return id < other->id(); });
    m_online.insert(later, &client);
    // Sign-in numbers start at 1 and only rise; walk compares them with each notice's limit.
    result.number = ++m_signIns;
    Shard& shard = *m_shards[client.shard()];
    std::lock_guard shardLock(shard.mutex);
    // The shard lock is taken while the main lock is held, and walk takes only the shard lock.
    shard.signedIn.push_back({&client, result.number});
    return result;
}

bool ConnectionRegistry::signOut(ClientConnection& client) {
    std::lock_guard lock(m_mutex);
    return signOutLocked(client);
}

bool ConnectionRegistry::signOutLocked(ClientConnection& client) {
    // A repeated sign-out returns false and changes nothing.
    if (!client.signedIn) return false;
    client.signedIn = false;
    countUnsigned(client, +1);
    auto entry = m_signedIn.find(client.upperId);
    if (entry != m_signedIn.end()) {
        std::erase(entry->second, &client);
        if (entry->second.empty()) m_signedIn.erase(entry);
    }
    std::erase(m_online, &client);
    Shard& shard = *m_shards[client.shard()];
    std::lock_guard shardLock(shard.mutex);
    std::erase_if(shard.signedIn, [&client](const Member& member) { return member.client == &client; });
    return true;
}

void ConnectionRegistry::setStatus(ClientConnection& client, const std::string& status) {
    std::lock_guard lock(m_mutex);
    client.status = status;
}

void ConnectionRegistry::setUserId(ClientConnection& client, const std::string& userId) {
    std::lock_guard lock(m_mutex);
    client.userId = userId;
}

std::vector<std::shared_ptr<ClientConnection>> ConnectionRegistry::signedInAs(const std::string& upperId) {
    std::vector<std::shared_ptr<ClientConnection>> clients;
    std::lock_guard lock(m_mutex);
    const auto entry = m_signedIn.find(upperId);
    if (entry == m_signedIn.end()) return clients;
    for (ClientConnection* client : entry->second) clients.push_back(client->shared_from_this());
    return clients;
}

std::shared_ptr<ClientConnection> ConnectionRegistry::find(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(id);
    return found == m_connections.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<ClientConnection>> ConnectionRegistry::all() {
    std::vector<std::shared_ptr<ClientConnection>> clients;
    std::lock_guard lock(m_mutex);
    for (const auto& [id, client] : m_connections) clients.push_back(client);
    return clients;
}

void ConnectionRegistry::broadcastStatus(const std::string& userKey, const SharedBuffer& message,
                                         std::optional<std::uint64_t> signedInBy) {
    // Without signedInBy, the limit is the latest sign-in number so far: after 7 sign-ins, a
    // session that signs in as number 8 before the walk does not get this notice.
    const std::uint64_t upTo = signedInBy.value_or(m_signIns.load());
    for (auto& shard : m_shards) {
        bool first = false;
        {
            std::lock_guard lock(shard->mutex);
            // Only the notice that finds the list empty posts a walk; later notices that arrive
            // before the walk just join the list.
            first = shard->pending.empty();
            shard->pending.push_back({userKey, message, upTo});
        }
        // scheduleWalk runs on the shard's thread, where walkScheduled and walkTimer are used.
        if (first) asio::post(shard->executor, [this, &shard = *shard] { scheduleWalk(shard); });
    }
}

// Notices are handed out a moment after the first of them, in one walk: when thousands of users
// leave at once, each receiver still signed in is visited once per walk, not once per notice.
void ConnectionRegistry::scheduleWalk(Shard& shard) {
    // A walk that is already waiting will take the newer notices too.
    if (shard.walkScheduled) return;
    shard.walkScheduled = true;
    shard.walkTimer.expires_after(kNoticeGathering);
    shard.walkTimer.async_wait([this, &shard](const std::error_code& error) {
        // The flag is cleared before walking, so a notice that arrives after the pending list is
        // taken schedules the next walk.
        shard.walkScheduled = false;
        if (!error) walk(shard);
    });
}

// Runs on the shard's own thread, the thread of every connection in its list.
void ConnectionRegistry::walk(Shard& shard) {
    std::lock_guard lock(shard.mutex);
    // The pending list is taken whole and left empty, so each notice is handed out in one walk
    // only.
    const std::vector<Notice> notices = std::exchange(shard.pending, {});
    // One look at all the sockets: a receiver whose peer has hung up gets nothing more, so a crowd
    // leaving at once does not fill the queues of those still leaving.
    std::vector<pollfd> sockets;
    sockets.reserve(shard.signedIn.size());
    for (const Member& member : shard.signedIn)
        sockets.push_back({member.client->nativeHandle(), POLLRDHUP, 0});
    ::poll(sockets.data(), sockets.size(), 0);
    for (std::size_t i = 0; i < shard.signedIn.size(); ++i) {
        const Member& member = shard.signedIn[i];
        // A socket that has hung up or failed is closed and gets none of this walk's notices.
        if (sockets[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            member.client->close();
            continue;
        }
        for (const Notice& notice : notices) {
            // A member whose sign-in comes after the notice's limit is skipped, for example
            // sign-in 8 against a limit of 7.
            if (member.signIn <= notice.signedInBy)
                member.client->queueStatus(notice.userKey, notice.message);
        }
    }
}

std::string ConnectionRegistry::onlineText() {
    std::string text;
    std::lock_guard lock(m_mutex);
    // Each online line is estimated at about 24 bytes.
    text.reserve(m_online.size() * 24);
    for (const ClientConnection* client : m_online) appendOnlineLine(text, client->userId, client->status);
    return text;
}

std::size_t ConnectionRegistry::size() {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

}  // namespace kro::server
