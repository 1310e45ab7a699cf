/*
 * Routes chat, multchat and file-offer messages between TClient connections and stores what finds
 * no connection, with no limit on waiting messages. A user counts as reached when any connection
 * is signed in as that user, whatever deliver() returns. Status notices go to every signed-in
 * connection. DeliverStored sends a user's whole backlog at once and removes the rows right after
 * handing them to send().
 */
#include "server/core/MsgFunctions.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"
#include "protocol/SessionRecords.h"

namespace kro {
namespace {

// Splits on CR LF and drops empty lines: A, CR LF, CR LF, B gives A and B, and a last line without
// CR LF is still taken.
std::vector<std::string> memberLines(std::string_view members) {
    std::vector<std::string> lines;
    while (!members.empty()) {
        const auto end = members.find("\r\n");
        const auto line = members.substr(0, end);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        // Skips the line and its two-byte terminator.
        members.remove_prefix(end + 2);
    }
    return lines;
}

SharedBuffer share(Buffer message) { return std::make_shared<const Buffer>(std::move(message)); }

// A stored row as the message it was, marked offline; font fields stay empty. Empty for an
// unknown type.
Buffer rebuild(const StoredMessage& m) {
    // The row's type picks the builder; builders may throw std::length_error, which DeliverStored
    // catches.
    if (m.type == kTypeMsg) {
        return buildChat({m.senderId, m.senderName, m.receiverId, m.receiverName, {}, m.sendTime, 0, true}, m.msg);
    }
    if (m.type == kTypeMultiMsg) {
        return buildMultChat({m.multiChatId, m.senderId, m.senderName, 0, {}, m.sendTime, 0, true}, m.members, m.msg);
    }
    if (m.type == kTypeFile) {
        return buildFileSend(
            {m.senderId, m.senderName, m.receiverId, m.receiverName, m.msg, m.sendTime, m.fileName, m.regFileName});
    }
    return {};
}

}  // namespace

SharedBuffer relayCopy(const Frame& frame) {
    Buffer message(frame.message.begin(), frame.message.end());
    // Same header rewrite as in the router: one shared copy, with the command and the record size
    // written anew.
    writeHead(message, frame.command, static_cast<std::int32_t>(frame.record.size()));
    return share(std::move(message));
}

MsgFunctions::MsgFunctions(ConnectionRegistry& registry, ServerStore& store, Log log)
    : m_registry(registry), m_store(store), m_log(std::move(log)) {}

bool MsgFunctions::fromSignedInSender(TClient& sender, const std::string& senderId, std::string_view what) {
    // The id must match the signed-in user without regard to case; anything else is logged and
    // dropped.
    if (sender.signedIn && upperCased(senderId) == sender.upperId) return true;
    m_log(sender.UserID + ": dropped a " + std::string(what) + " whose sender id '" + senderId +
          "' is not the signed-in user");
    return false;
}

bool MsgFunctions::deliverToUser(const std::string& userId, const SharedBuffer& message) {
    const auto clients = m_registry.signedInAs(upperCased(userId));
    for (const auto& client : clients) client->deliver(message);
    // True whenever a connection exists, even if none took the message, so nothing is stored in
    // that case.
    return !clients.empty();
}

void MsgFunctions::store(const StoredMessage& message) {
    if (!m_store.storeMessage(message)) {
        m_log("a " + message.type + " from " + message.senderId + " to " + message.receiverId +
              " could not be stored and is lost");
    }
}

void MsgFunctions::RelayChat(TClient& sender, const Frame& frame) {
    ChatMsg msg;
    decode(frame.record, msg);
    if (!fromSignedInSender(sender, msg.senderId, "chat")) return;
    if (deliverToUser(msg.receiverId, relayCopy(frame))) return;
    store({0, kTypeMsg, msg.senderId, msg.senderName, msg.receiverId, msg.receiverName,
           std::string(asText(frame.payload1)), msg.sendTime});
}

void MsgFunctions::RelayMultiChat(TClient& sender, const Frame& frame) {
    MultChatMsg msg;
    decode(frame.record, msg);
    if (!fromSignedInSender(sender, msg.senderId, "multchat")) return;
    const SharedBuffer message = relayCopy(frame);
    // Copied once because each stored row keeps the full member list for rebuilding.
    const std::string members(asText(frame.payload1));
    for (const auto& member : memberLines(members)) {
        if (deliverToUser(member, message)) continue;
        store({0, kTypeMultiMsg, msg.senderId, msg.senderName, member, "", std::string(asText(frame.payload2)),
               msg.sendTime, msg.multiChatId, members});
    }
}

void MsgFunctions::RelayFileSend(TClient& sender, const Frame& frame) {
    FileSendMsg msg;
    decode(frame.record, msg);
    if (!fromSignedInSender(sender, msg.senderId, "filesend")) return;
    if (deliverToUser(msg.receiverId, relayCopy(frame))) return;
    store({0, kTypeFile, msg.senderId, msg.senderName, msg.receiverId, msg.receiverName, msg.note, msg.sendTime, "",
           "", msg.fileName, msg.storedName});
}

void MsgFunctions::BroadcastStatus(const SharedBuffer& status) {
    // Every signed-in connection, the sender's included.
    for (const auto& client : m_registry.allSignedIn()) client->deliver(status);
}

void MsgFunctions::broadcastOffline(const std::string& userId) {
    BroadcastStatus(share(buildStatus({userId, std::string(kStatusOffline)})));
}

void MsgFunctions::DeliverStored(TClient& client) {
    // All stored rows are read in one call, with no portions.
    const auto stored = m_store.storedFor(client.UserID);
    if (!stored) {
        m_log(client.UserID + ": the stored messages could not be read; they stay stored");
        return;
    }
    std::vector<qint64> delivered;
    for (const StoredMessage& m : *stored) {
        Buffer message;
        try {
            message = rebuild(m);
        } catch (const std::length_error&) {
            m_log(client.UserID + ": stored message " + std::to_string(m.id) + " is too long to send; it stays stored");
            continue;
        }
        if (message.empty()) continue;
        client.send(share(std::move(message)));
        // An id counts as delivered as soon as send() has been called, before the message is
        // written.
        delivered.push_back(m.id);
    }
    // Runs even when nothing was delivered; if the removal fails, the rows come again next time,
    // as the log line says.
    if (!m_store.removeStored(delivered)) {
        m_log(client.UserID + ": stored messages were delivered but could not be removed; they come again next time");
    }
}

}  // namespace kro
