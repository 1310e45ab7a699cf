#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/core/ClientConnection.h"

namespace kro::server {

// The open connections in accept order, an index of the signed-in ones by upper-cased user id,
// and per I/O thread (shard) the signed-in connections that thread serves, so that a broadcast
// costs one hand-over per thread instead of one per receiver. The locks are short: nothing waits
// on a socket, the database or a window while holding one.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::vector<asio::any_io_executor> shards);

    // False, and nothing added, when the client's address already holds maxUnsigned connections
    // that have not signed in.
    bool add(const std::shared_ptr<ClientConnection>& client, std::size_t maxUnsigned);
    // Removes the connection; true when it was signed in until now.
    bool remove(ClientConnection& client);

    // Marks the connection signed in as its userId; updates the fields under the lock.
    // The sessions a sign-in replaced, and the number of the sign-in.
    struct SignIn {
        std::vector<std::pair<std::shared_ptr<ClientConnection>, std::string>>
            replaced;  // and their user ids
        std::uint64_t number = 0;
    };
    // Marks the connection signed in as its userId; in the same step, the user's earlier sessions
    // are signed out, so two sign-ins of one user never both stay.
    SignIn signIn(ClientConnection& client, const std::string& deptName, const std::string& signInTime,
                  const std::string& rights);
    // Takes the connection out of the signed-in index; true when it was signed in.
    bool signOut(ClientConnection& client);
    void setStatus(ClientConnection& client, const std::string& status);
    void setUserId(ClientConnection& client, const std::string& userId);

    // The signed-in connections of a user.
    std::vector<std::shared_ptr<ClientConnection>> signedInAs(const std::string& upperId);
    std::shared_ptr<ClientConnection> find(std::uint64_t id);
    std::vector<std::shared_ptr<ClientConnection>> all();

    // Hands a user's status notice to every signed-in connection, on each connection's thread.
    // Hands a user's status notice to every connection signed in by then (or before the sign-in
    // numbered signedInBy), on each connection's thread.
    void broadcastStatus(const std::string& userKey, const SharedBuffer& message,
                         std::optional<std::uint64_t> signedInBy = std::nullopt);

    // The online list of a sign-in answer: every signed-in connection, in accept order.
    std::string onlineText();
    std::size_t size();

private:
    // A signed-in connection and the number of its sign-in: a notice reaches only the sessions
    // that were signed in when it was sent, so a new session never hears of its predecessor's end.
    struct Member {
        ClientConnection* client;
        std::uint64_t signIn;
    };
    // A status notice waiting for its shard's next walk.
    struct Notice {
        std::string userKey;
        SharedBuffer message;
        std::uint64_t signedInBy;
    };
    struct Shard {
        explicit Shard(asio::any_io_executor executor) : executor(executor), walkTimer(executor) {}
        asio::any_io_executor executor;
        std::mutex mutex;
        std::vector<Member> signedIn;
        std::vector<Notice> pending;   // under the mutex
        asio::steady_timer walkTimer;  // the shard's own thread
        bool walkScheduled = false;    // the shard's own thread
    };

    void scheduleWalk(Shard& shard);
    void walk(Shard& shard);
    void countUnsigned(const ClientConnection& client, int change);
    bool signOutLocked(ClientConnection& client);

    std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<ClientConnection>> m_connections;
    std::unordered_map<std::string, std::vector<ClientConnection*>> m_signedIn;
    // The signed-in connections in accept order (by id): what every sign-in answer lists.
    std::vector<ClientConnection*> m_online;
    std::unordered_map<std::string, std::size_t> m_unsignedByAddress;
    std::vector<std::unique_ptr<Shard>> m_shards;
    std::atomic<std::uint64_t> m_signIns{0};
};

std::string upperCased(std::string_view id);

}  // namespace kro::server
