#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/core/TClient.h"

namespace kro {

// The open connections in accept order, and an index of the signed-in ones by upper-cased user
// id. The lock is short: nothing waits on a socket, the database or a window while holding it.
class ConnectionRegistry {
public:
    void add(const std::shared_ptr<TClient>& client);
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
    std::vector<std::shared_ptr<TClient>> allSignedIn();
    std::shared_ptr<TClient> find(std::uint64_t id);
    std::vector<std::shared_ptr<TClient>> all();

    // The online list of a sign-in answer: every connection, in accept order.
    std::string onlineText();
    std::size_t size();

private:
    std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<TClient>> m_connections;
    std::unordered_map<std::string, std::vector<TClient*>> m_signedIn;
};

std::string upperCased(std::string_view id);

}  // namespace kro
