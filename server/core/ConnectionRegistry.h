#pragma once

#include <asio/any_io_executor.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/core/TClient.h"

namespace kro {

// The open connections in accept order, an index of the signed-in ones by upper-cased user id,
// and per I/O thread (shard) the signed-in connections that thread serves, so that a broadcast
// costs one hand-over per thread instead of one per receiver. The locks are short: nothing waits
// on a socket, the database or a window while holding one.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::vector<asio::any_io_executor> shards);

    // False, and nothing added, when the client's address already holds maxUnsigned connections
    // that have not signed in.
    bool add(const std::shared_ptr<TClient>& client, std::size_t maxUnsigned);
    // Removes the connection; true when it was signed in until now.
    bool remove(TClient& client);

    // Marks the connection signed in as its UserID; updates the fields under the lock.
    void signIn(TClient& client, const std::string& deptName, const std::string& signInTime,
                const std::string& rights);
    // Takes the connection out of the signed-in index; true when it was signed in.
    bool signOut(TClient& client);
    void setStatus(TClient& client, const std::string& status);
    void setUserId(TClient& client, const std::string& userId);

    // The signed-in connections of a user, other than `except`.
    std::vector<std::shared_ptr<TClient>> signedInAs(const std::string& upperId, const TClient* except = nullptr);
    std::shared_ptr<TClient> find(std::uint64_t id);
    std::vector<std::shared_ptr<TClient>> all();

    // Hands a user's status notice to every signed-in connection, on each connection's thread.
    void broadcastStatus(const std::string& userKey, const SharedBuffer& message);

    // The online list of a sign-in answer: every signed-in connection, in accept order.
    std::string onlineText();
    std::size_t size();

private:
    struct Shard {
        asio::any_io_executor executor;
        std::mutex mutex;
        std::vector<TClient*> signedIn;
    };

    void queueStatusOn(Shard& shard, const std::string& userKey, const SharedBuffer& message);
    void countUnsigned(const TClient& client, int change);

    std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<TClient>> m_connections;
    std::unordered_map<std::string, std::vector<TClient*>> m_signedIn;
    // The signed-in connections in accept order (by id): what every sign-in answer lists.
    std::vector<TClient*> m_online;
    std::unordered_map<std::string, std::size_t> m_unsignedByAddress;
    std::vector<std::unique_ptr<Shard>> m_shards;
};

std::string upperCased(std::string_view id);

}  // namespace kro
