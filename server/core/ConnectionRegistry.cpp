#include "server/core/ConnectionRegistry.h"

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

void ConnectionRegistry::add(const std::shared_ptr<TClient>& client) {
    std::lock_guard lock(m_mutex);
    m_connections.emplace(client->id(), client);
}

bool ConnectionRegistry::remove(TClient& client) {
    const bool wasSignedIn = signOut(client);
    std::lock_guard lock(m_mutex);
    m_connections.erase(client.id());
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
    client.signedIn = true;
    m_signedIn[client.upperId].push_back(&client);
}

bool ConnectionRegistry::signOut(TClient& client) {
    std::lock_guard lock(m_mutex);
    if (!client.signedIn) return false;
    client.signedIn = false;
    auto entry = m_signedIn.find(client.upperId);
    if (entry != m_signedIn.end()) {
        std::erase(entry->second, &client);
        if (entry->second.empty()) m_signedIn.erase(entry);
    }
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

std::vector<std::shared_ptr<TClient>> ConnectionRegistry::allSignedIn() {
    std::vector<std::shared_ptr<TClient>> clients;
    std::lock_guard lock(m_mutex);
    for (const auto& [id, client] : m_connections) {
        if (client->signedIn) clients.push_back(client);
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

std::string ConnectionRegistry::onlineText() {
    std::string text;
    std::lock_guard lock(m_mutex);
    text.reserve(m_connections.size() * 24);
    for (const auto& [id, client] : m_connections) appendOnlineLine(text, {client->UserID, client->Status});
    return text;
}

std::size_t ConnectionRegistry::size() {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

}  // namespace kro
