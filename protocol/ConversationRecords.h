/*
 * Declares the fixed records of the conversation commands (one-to-one chat, multi-user chat and
 * file offer) and the font they share. For each record it declares a stream printer, an encoder
 * into a record-sized byte range, a decoder that reports failure with false, and a record size
 * taken from MsgHead.h. The structs hold no payload text: textLength and memberListLength only
 * state how many payload bytes follow the record. The build functions produce whole messages
 * (header, record, then payload texts) and take those length fields from the texts they are given.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"
#include "protocol/MsgHead.h"

namespace kro {

// Text payloads carry their length in a Word; a longer text cannot be sent.
inline constexpr std::size_t kMaxWordPayload = 0xFFFF;

struct MessageFont {
    std::string color;  // colour text
    std::string name;
    std::uint16_t size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const MessageFont&) const = default;
};

struct ChatMsg {
    std::string senderId;
    std::string senderName;
    std::string receiverId;
    std::string receiverName;
    MessageFont font;
    std::string sendTime;
    // A Word count of payload bytes after the record, not of characters, so a text is limited to
    // kMaxWordPayload bytes.
    std::uint16_t textLength = 0;
    bool offline = false;
    bool operator==(const ChatMsg&) const = default;
};

struct MultChatMsg {
    std::string multiChatId;
    std::string senderId;
    std::string senderName;
    // Byte length of the member list payload, which comes before the text in the message.
    std::uint16_t memberListLength = 0;
    MessageFont font;
    std::string sendTime;
    std::uint16_t textLength = 0;
    bool offline = false;
    bool operator==(const MultChatMsg&) const = default;
};

struct FileSendMsg {
    std::string senderId;
    std::string senderName;
    std::string receiverId;
    std::string receiverName;
    std::string note;
    std::string sendTime;
    std::string fileName;
    std::string storedName;
    bool operator==(const FileSendMsg&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MessageFont& font);
std::ostream& operator<<(std::ostream& out, const ChatMsg& msg);
std::ostream& operator<<(std::ostream& out, const MultChatMsg& msg);
std::ostream& operator<<(std::ostream& out, const FileSendMsg& msg);

void encode(const ChatMsg& msg, MutableBytes out);
void encode(const MultChatMsg& msg, MutableBytes out);
void encode(const FileSendMsg& msg, MutableBytes out);

bool decode(ByteView in, ChatMsg& msg);
bool decode(ByteView in, MultChatMsg& msg);
bool decode(ByteView in, FileSendMsg& msg);

// These overloads let generic code pick a record's size from its type. The value never depends on
// the record's contents.
constexpr std::size_t recordSize(const ChatMsg&) { return kChatMsgSize; }
constexpr std::size_t recordSize(const MultChatMsg&) { return kMultChatMsgSize; }
constexpr std::size_t recordSize(const FileSendMsg&) { return kFileSendMsgSize; }

// The payload length fields are taken from the texts. A text longer than kMaxWordPayload
// throws std::length_error: callers check before they build.
Buffer buildChat(ChatMsg msg, std::string_view text);
// The member list is placed before the text, in the order the framer reads the two payloads.
Buffer buildMultChat(MultChatMsg msg, std::string_view memberList, std::string_view text);
// A file offer carries no payload, so only the record follows the header.
Buffer buildFileSend(const FileSendMsg& msg);

}  // namespace kro
