#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Framer.h"
#include "server/core/ConnectionRegistry.h"
#include "server/core/ServerStore.h"

namespace kro::server {

// Routing of conversations: every "chat", "multchat" and "filesend" goes to the signed-in
// connections of its addressee, built once and written as the same buffer to each; what cannot
// be delivered waits in the offline store until the addressee signs in, unless the addressee
// has no account or already has too many messages waiting.
class MessageRouter {
public:
    // Lines any connection can cause, with their kind; the log is expected to limit them.
    using Log = std::function<void(std::string_view kind, const std::string& line)>;

    MessageRouter(ConnectionRegistry& registry, ServerStore& store, std::size_t maxWaitingPerUser, Log log);

    void relayChat(ClientConnection& sender, const Frame& frame);
    void relayMultiChat(ClientConnection& sender, const Frame& frame);
    void relayFileSend(ClientConnection& sender, const Frame& frame);
    // A call invitation record sent over TCP: relayed to the receiver's connections as it came,
    // never stored.
    void relayInvitation(ClientConnection& sender, const Frame& frame);
    // Hands a user's status notice to every signed-in connection, the sender's too.
    void broadcastStatus(const std::string& userId, const SharedBuffer& status);
    // To the connections signed in by the sign-in numbered signedInBy, or by now.
    void broadcastOffline(const std::string& userId, std::optional<std::uint64_t> signedInBy = std::nullopt);
    // Hands the user's stored messages to the connection a portion at a time; each portion is
    // removed from the store once it has been written, then the next one follows.
    void deliverStored(ClientConnection& client);
    // Conversation messages a connection of `receiver` ended without writing: to the user's
    // other connections, else into the store.
    void reroute(const ClientConnection& receiver, const std::vector<SharedBuffer>& messages);

    // True when at least one signed-in connection of the user took the message.
    bool deliverToUser(const std::string& userId, const SharedBuffer& message);

private:
    bool fromSignedInSender(ClientConnection& sender, const std::string& senderId, std::string_view what);
    void deliverOrStore(const std::string& receiverId, const Frame& frame, const SharedBuffer& message);
    void store(const StoredMessage& message);
    void deliverStoredAfter(const std::shared_ptr<ClientConnection>& client, qint64 afterId);

    ConnectionRegistry& m_registry;
    ServerStore& m_store;
    std::size_t m_maxWaitingPerUser;
    Log m_log;
};

// The message as it arrived, behind a header written anew.
SharedBuffer relayCopy(const Frame& frame);

}  // namespace kro::server
