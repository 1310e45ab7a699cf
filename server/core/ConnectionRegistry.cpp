#include "server/core/ConnectionRegistry.h"

#include <asio/post.hpp>

#include <algorithm>

#include "protocol/DirectoryText.h"

namespace kro {

std::string upperCased(std::string_view id) {
    std::string upper(id);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

ConnectionRegistry::ConnectionRegistry(std::vector<asio::any_io_executor> shards) {
    for (auto& executor : shards) {
        m_shards.push_back(std::make_unique<Shard>());
        m_shards.back()->executor = std::move(executor);
    }
}

void ConnectionRegistry::countUnsigned(const TClient& client, int change) {
    auto& count = m_unsignedByAddress[client.PeerIP];
    count += change;
    if (count == 0) m_unsignedByAddress.erase(client.PeerIP);
}

bool ConnectionRegistry::add(const std::shared_ptr<TClient>& client, std::size_t maxUnsigned) {
    std::lock_guard lock(m_mutex);
    const auto found = m_unsignedByAddress.find(client->PeerIP);
    if (found != m_unsignedByAddress.end() && found->second >= maxUnsigned) return false;
    m_connections.emplace(client->id(), client);
    countUnsigned(*client, +1);
    return true;
}

bool ConnectionRegistry::remove(TClient& client) {
    const bool wasSignedIn = signOut(client);
    std::lock_guard lock(m_mutex);
    if (m_connections.erase(client.id()) > 0) countUnsigned(client, -1);
    return wasSignedIn;
}

void ConnectionRegistry::signIn(TClient& client, const std::string& deptName, const std::string& signInTime,
                                const std::string& rights) {
    std::lock_guard lock(m_mutex);
    client.upperId = upperCased(client.UserID);
    client.DeptName = deptName;
    client.SignInTime = signInTime;
    client.rights = rights;
    client.Status = "Offline";
    if (client.signedIn) return;
    client.signedIn = true;
    countUnsigned(client, -1);
    m_signedIn[client.upperId].push_back(&client);
    const auto later = std::upper_bound(m_online.begin(), m_online.end(), client.id(),
                                        [](std::uint64_t id, const TClient* other) { return id < other->id(); });
    m_online.insert(later, &client);
    Shard& shard = *m_shards[client.shard()];
    std::lock_guard shardLock(shard.mutex);
    shard.signedIn.push_back(&client);
}

bool ConnectionRegistry::signOut(TClient& client) {
    std::lock_guard lock(m_mutex);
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
    std::erase(shard.signedIn, &client);
    return true;
}

void ConnectionRegistry::setStatus(TClient& client, const std::string& status) {
    std::lock_guard lock(m_mutex);
    client.Status = status;
}

void ConnectionRegistry::setUserId(TClient& client, const std::string& userId) {
    std::lock_guard lock(m_mutex);
    client.UserID = userId;
}

std::vector<std::shared_ptr<TClient>> ConnectionRegistry::signedInAs(const std::string& upperId,
                                                                     const TClient* except) {
    std::vector<std::shared_ptr<TClient>> clients;
    std::lock_guard lock(m_mutex);
    const auto entry = m_signedIn.find(upperId);
    if (entry == m_signedIn.end()) return clients;
    for (TClient* client : entry->second) {
        if (client != except) clients.push_back(client->shared_from_this());
    }
    return clients;
}

std::shared_ptr<TClient> ConnectionRegistry::find(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(id);
    return found == m_connections.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<TClient>> ConnectionRegistry::all() {
    std::vector<std::shared_ptr<TClient>> clients;
    std::lock_guard lock(m_mutex);
    for (const auto& [id, client] : m_connections) clients.push_back(client);
    return clients;
}

void ConnectionRegistry::broadcastStatus(const std::string& userKey, const SharedBuffer& message) {
    for (auto& shard : m_shards) {
        asio::post(shard->executor,
                   [this, &shard = *shard, userKey, message] { queueStatusOn(shard, userKey, message); });
    }
}

// Runs on the shard's own thread, the thread of every connection in its list.
void ConnectionRegistry::queueStatusOn(Shard& shard, const std::string& userKey, const SharedBuffer& message) {
    std::lock_guard lock(shard.mutex);
    for (TClient* client : shard.signedIn) client->queueStatus(userKey, message);
}

std::string ConnectionRegistry::onlineText() {
    std::string text;
    std::lock_guard lock(m_mutex);
    text.reserve(m_online.size() * 24);
    for (const TClient* client : m_online) appendOnlineLine(text, client->UserID, client->Status);
    return text;
}

std::size_t ConnectionRegistry::size() {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

}  // namespace kro
