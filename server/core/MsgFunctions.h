#pragma once

#include <memory>
#include <string>

#include "protocol/Framer.h"
#include "server/core/ConnectionRegistry.h"
#include "server/core/ServerStore.h"

namespace kro {

// Routing of conversations: every "chat", "multchat" and "filesend" goes to the signed-in
// connections of its addressee, built once and written as the same buffer to each; what cannot
// be delivered waits in the offline store until the addressee signs in.
class MsgFunctions {
public:
    using Log = std::function<void(const std::string&)>;

    MsgFunctions(ConnectionRegistry& registry, ServerStore& store, Log log);

    void RelayChat(TClient& sender, const Frame& frame);
    void RelayMultiChat(TClient& sender, const Frame& frame);
    void RelayFileSend(TClient& sender, const Frame& frame);
    // Writes the status message to every signed-in connection, the sender's too.
    void BroadcastStatus(const SharedBuffer& status);
    void broadcastOffline(const std::string& userId);
    // Hands the user's stored messages to the connection, then removes them from the store.
    void DeliverStored(TClient& client);

    // True when at least one signed-in connection of the user took the message.
    bool deliverToUser(const std::string& userId, const SharedBuffer& message);

private:
    bool fromSignedInSender(TClient& sender, const std::string& senderId, std::string_view what);
    void store(const StoredMessage& message);

    ConnectionRegistry& m_registry;
    ServerStore& m_store;
    Log m_log;
};

// The message as it arrived, behind a header written anew.
SharedBuffer relayCopy(const Frame& frame);

}  // namespace kro
