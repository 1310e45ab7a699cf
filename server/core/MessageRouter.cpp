/*
 * Relays chat, multchat, file offers and call invitations from a signed-in sender to the
 * addressee's connections, and stores conversation messages no connection took. deliverStored
 * walks a user's backlog in portions of 100: each portion is read, rebuilt, written and then
 * removed, and the last write's callback reads the next portion. store() posts a fresh delivery to
 * any connection that signed in meanwhile, and the deliveringStored flag keeps one walk per
 * connection.
 */
#include "server/core/MessageRouter.h"

#include <asio/post.hpp>

#include <algorithm>
#include <stdexcept>

#include "protocol/ConversationRecords.h"
#include "protocol/Fields.h"
#include "protocol/MemberList.h"
#include "protocol/SessionRecords.h"
#include "protocol/UdpRecords.h"

namespace kro::server {
namespace {

// Stored messages go out this many at a time, so a long backlog never fills a connection's queue.
constexpr std::size_t kStoredPortion = 100;

SharedBuffer share(Buffer message) {
    return std::make_shared<const Buffer>(std::move(message));
}

// A stored row as the message it was, marked offline; font fields stay empty. Empty for an
// unknown type.
Buffer rebuild(const StoredMessage& m) {
    // The row's type string picks the builder; builders may throw std::length_error, which
    // deliverStoredAfter catches.
    if (m.type == kTypeMsg) {
        return buildChat({m.senderId, m.senderName, m.receiverId, m.receiverName, {}, m.sendTime, 0, true},
                         m.msg);
    }
    if (m.type == kTypeMultiMsg) {
        return buildMultChat({m.multiChatId, m.senderId, m.senderName, 0, {}, m.sendTime, 0, true}, m.members,
                             m.msg);
    }
    if (m.type == kTypeFile) {
        return buildFileSend({m.senderId, m.senderName, m.receiverId, m.receiverName, m.msg, m.sendTime,
                              m.fileName, m.storedFileName});
    }
    return {};
}

// The row that keeps a conversation message for one receiver.
StoredMessage storedMessage(const Frame& frame, const std::string& receiverId) {
    // For a chat the text is payload1. For a multchat payload1 holds the member lines and payload2
    // the text, and both go into the row so that it can be rebuilt for this one receiver.
    if (frame.command == Command::Chat) {
        ChatMsg m;
        decode(frame.record, m);
        return {0,
                kTypeMsg,
                m.senderId,
                m.senderName,
                receiverId,
                m.receiverName,
                std::string(asText(frame.payload1)),
                m.sendTime};
    }
    if (frame.command == Command::MultChat) {
        MultChatMsg m;
        decode(frame.record, m);
        return {0,
                kTypeMultiMsg,
                m.senderId,
                m.senderName,
                receiverId,
                "",
                std::string(asText(frame.payload2)),
                m.sendTime,
                m.multiChatId,
                std::string(asText(frame.payload1))};
    }
    // Any other command is decoded as a file offer, whose note takes the place of the text.
    FileSendMsg m;
    decode(frame.record, m);
    return {0,      kTypeFile,  m.senderId, m.senderName, receiverId, m.receiverName,
            m.note, m.sendTime, "",         "",           m.fileName, m.storedName};
}

}  // namespace

SharedBuffer relayCopy(const Frame& frame) {
    // The whole arrived message is copied and its header rewritten with the same command and the
    // record's size, so every receiver gets one shared buffer.
    Buffer message(frame.message.begin(), frame.message.end());
    writeHead(message, frame.command, static_cast<std::int32_t>(frame.record.size()));
    return share(std::move(message));
}

MessageRouter::MessageRouter(ConnectionRegistry& registry, ServerStore& store, std::size_t maxWaitingPerUser,
                             Log log)
    : m_registry(registry), m_store(store), m_maxWaitingPerUser(maxWaitingPerUser), m_log(std::move(log)) {}

bool MessageRouter::fromSignedInSender(ClientConnection& sender, const std::string& senderId,
                                       std::string_view what) {
    // Ids match without regard to case through upper case; a connection not yet signed in fails
    // too, because signedIn is checked first.
    if (sender.signedIn && upperCased(senderId) == sender.upperId) return true;
    m_log("forged sender", sender.userId + " (" + sender.peerIp + "): dropped a " + std::string(what) +
                               " whose sender id '" + senderId + "' is not the signed-in user");
    return false;
}

bool MessageRouter::deliverToUser(const std::string& userId, const SharedBuffer& message) {
    bool delivered = false;
    for (const auto& client : m_registry.signedInAs(upperCased(userId))) {
        // deliver() is called first, so every connection gets the message even after another one
        // has taken it.
        delivered = client->deliver(message, ClientConnection::Kind::Conversation) || delivered;
    }
    return delivered;
}

void MessageRouter::deliverOrStore(const std::string& receiverId, const Frame& frame,
                                   const SharedBuffer& message) {
    if (!deliverToUser(receiverId, message)) store(storedMessage(frame, receiverId));
}

void MessageRouter::store(const StoredMessage& message) {
    const std::string what = "a " + message.type + " from " + message.senderId + " to " + message.receiverId;
    // Three refusals, each logged under its own kind so that the limiter counts them apart: no
    // account, too many messages waiting, and a failed count or insert.
    if (!m_store.accountExists(message.receiverId))
        return m_log("no such user", what + " was refused: no such user");
    const auto waiting = m_store.waitingFor(message.receiverId);
    if (waiting && *waiting >= m_maxWaitingPerUser) {
        return m_log("offline limit", what + " was refused: " + std::to_string(*waiting) +
                                          " messages already wait for the user");
    }
    if (!waiting || !m_store.storeMessage(message)) {
        return m_log("store failed", what + " could not be stored and is lost");
    }
    // The receiver may have signed in while this was stored, after its stored messages were read.
    for (const auto& client : m_registry.signedInAs(upperCased(message.receiverId))) {
        // The delivery runs on the connection's own executor, where its other handlers run, and is
        // skipped if the connection has meanwhile signed out or begun closing; deliverStored
        // itself does nothing while a walk is under way.
        asio::post(client->executor(), [this, client] {
            if (client->signedIn && !client->closing()) deliverStored(*client);
        });
    }
}

void MessageRouter::relayChat(ClientConnection& sender, const Frame& frame) {
    ChatMsg msg;
    decode(frame.record, msg);
    if (!fromSignedInSender(sender, msg.senderId, "chat")) return;
    deliverOrStore(msg.receiverId, frame, relayCopy(frame));
}

void MessageRouter::relayMultiChat(ClientConnection& sender, const Frame& frame) {
    MultChatMsg msg;
    decode(frame.record, msg);
    if (!fromSignedInSender(sender, msg.senderId, "multchat")) return;
    const SharedBuffer message = relayCopy(frame);
    // One buffer serves all members; each member who is not online gets a stored row of its own.
    for (const auto& member : memberLines(asText(frame.payload1))) deliverOrStore(member, frame, message);
}

void MessageRouter::relayFileSend(ClientConnection& sender, const Frame& frame) {
    FileSendMsg msg;
    decode(frame.record, msg);
    if (!fromSignedInSender(sender, msg.senderId, "filesend")) return;
    deliverOrStore(msg.receiverId, frame, relayCopy(frame));
}

void MessageRouter::relayInvitation(ClientConnection& sender, const Frame& frame) {
    AvInviteRec invite;
    decode(frame.record, invite);
    if (!fromSignedInSender(sender, invite.senderId, "call invitation")) return;
    deliverToUser(invite.receiverId, relayCopy(frame));
}

void MessageRouter::reroute(const ClientConnection& receiver, const std::vector<SharedBuffer>& messages) {
    for (const SharedBuffer& message : messages) {
        // A fresh client-side framer reads each buffer back as a receiver would. A buffer that
        // does not parse to a frame is dropped; a parsed one is passed on as the same buffer.
        Framer framer(FramerSide::Client);
        framer.feed(*message);
        Frame frame;
        if (framer.next(frame) == Framer::Result::Frame)
            deliverOrStore(receiver.sessionUserId, frame, message);
    }
}

void MessageRouter::broadcastStatus(const std::string& userId, const SharedBuffer& status) {
    m_registry.broadcastStatus(upperCased(userId), status);
}

void MessageRouter::broadcastOffline(const std::string& userId, std::optional<std::uint64_t> signedInBy) {
    m_registry.broadcastStatus(upperCased(userId), share(buildStatus({userId, std::string(kStatusOffline)})),
                               signedInBy);
}

void MessageRouter::deliverStored(ClientConnection& client) {
    if (client.deliveringStored) return;  // the portions under way pick up what came since
    client.deliveringStored = true;
    // shared_from_this keeps the connection alive while its write callbacks are pending; the walk
    // starts after id 0.
    deliverStoredAfter(client.shared_from_this(), 0);
}

namespace {

// The stored rows of a portion that have been written; they are removed once nothing of the
// portion waits any more, whether the last one was written or the connection ended first. A
// removal that fails is logged by the store; those rows come again at the next sign-in.
class WrittenRows {
public:
    explicit WrittenRows(ServerStore& store) : m_store(store) {}
    ~WrittenRows() {
        // Runs when the last write callback holding it is released, so the rows of a portion are
        // removed in one call.
        if (!m_ids.empty()) m_store.removeStored(m_ids);
    }
    WrittenRows(const WrittenRows&) = delete;
    WrittenRows& operator=(const WrittenRows&) = delete;
    void add(qint64 id) { m_ids.push_back(id); }

private:
    ServerStore& m_store;
    std::vector<qint64> m_ids;
};

}  // namespace

void MessageRouter::deliverStoredAfter(const std::shared_ptr<ClientConnection>& client, qint64 afterId) {
    const std::string& userId = client->sessionUserId;
    // Up to 100 rows after afterId. A failed read (nullopt) and an empty backlog both end the
    // walk.
    const auto stored = m_store.storedFor(userId, afterId, kStoredPortion);
    if (!stored || stored->empty()) {
        client->deliveringStored = false;
        if (!stored)
            m_log("store failed", userId + ": the stored messages could not be read; they stay stored");
        return;
    }
    auto written = std::make_shared<WrittenRows>(m_store);
    std::vector<std::pair<SharedBuffer, qint64>> messages;
    for (const StoredMessage& m : *stored) {
        Buffer message;
        try {
            message = rebuild(m);
        } catch (const std::length_error&) {
            m_log("stored too long", userId + ": stored message " + std::to_string(m.id) +
                                         " is too long to send; it stays stored");
            continue;
        }
        if (!message.empty()) messages.emplace_back(share(std::move(message)), m.id);
    }
    // Taken from the rows read, not from the messages built, so skipped rows never stall the walk.
    const qint64 lastId = stored->back().id;
    // When every row was skipped, the next portion is read at once.
    if (messages.empty()) return deliverStoredAfter(client, lastId);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const bool last = i + 1 == messages.size();
        // Only the last message's callback goes on: 250 waiting rows go out as 100, 100 and 50,
        // and the fourth read finds none and clears the flag.
        client->send(messages[i].first, [this, client, written, id = messages[i].second, last, lastId] {
            written->add(id);
            if (!last) return;
            // A connection that signed out or is closing ends the walk; the portions not yet read
            // stay stored.
            if (client->signedIn && !client->closing()) {
                deliverStoredAfter(client, lastId);
            } else {
                client->deliveringStored = false;
            }
        });
    }
}

}  // namespace kro::server
