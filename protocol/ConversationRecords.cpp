/*
 * Fixed-layout records for chat, multi-user chat and file-send messages. Each encode writes fields
 * at fixed byte offsets, and each decode reads them back from the same offsets after checking that
 * the input holds at least the record's fixed size. The build functions set the payload length
 * fields from the texts, create the message with newMessage, encode the record after the header
 * and copy the texts after the record. The stream operators print records field by field through
 * FieldPrinter.
 */
#include "protocol/ConversationRecords.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/FieldPrinter.h"
#include "protocol/Fields.h"

namespace kro {
namespace {

std::uint16_t payloadLength(std::string_view text) {
    // Payload lengths travel as 16-bit words, so a longer text throws std::length_error rather
    // than being sent with a wrong length.
    if (text.size() > kMaxWordPayload) throw std::length_error("message text longer than 65535 bytes");
    return static_cast<std::uint16_t>(text.size());
}

// Font fields sit in the same order in "chat" and "multchat": colour, name, time, size, styles.
void encodeFont(const MessageFont& font, const std::string& sendTime, MutableBytes out, std::size_t at) {
    // The font block spans 74 bytes from at: colour 17, name 31, send time 21, a size word at 69
    // and three style flags at 71 to 73. In chat it covers bytes 84 to 157, and in multchat bytes
    // 167 to 240.
    writeText(out, at, 17, font.color);
    writeText(out, at + 17, 31, font.name);
    writeText(out, at + 48, 21, sendTime);
    writeWord(out, at + 69, font.size);
    writeBool(out, at + 71, font.bold);
    writeBool(out, at + 72, font.italic);
    writeBool(out, at + 73, font.underline);
}

// Must keep exactly the offsets of encodeFont, or fonts change meaning between sender and
// receiver.
void decodeFont(ByteView in, std::size_t at, MessageFont& font, std::string& sendTime) {
    font.color = readText(in, at, 17);
    font.name = readText(in, at + 17, 31);
    sendTime = readText(in, at + 48, 21);
    font.size = readWord(in, at + 69);
    font.bold = readBool(in, at + 71);
    font.italic = readBool(in, at + 72);
    font.underline = readBool(in, at + 73);
}

// Copies text to an iterator and returns the position just after it, so calls can be chained to
// lay payloads back to back.
Buffer::iterator appendAt(Buffer::iterator at, std::string_view text) {
    const auto bytes = asBytes(text);
    return std::copy(bytes.begin(), bytes.end(), at);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const MessageFont& font) {
    FieldPrinter{out}("color", font.color)("name", font.name)("size", font.size)("bold", font.bold)(
        "italic", font.italic)("underline", font.underline);
    return out;
}

std::ostream& operator<<(std::ostream& out, const ChatMsg& msg) {
    FieldPrinter{out}("senderId", msg.senderId)("senderName", msg.senderName)("receiverId", msg.receiverId)(
        "receiverName", msg.receiverName)("font", msg.font)("sendTime", msg.sendTime)("textLength", msg.textLength)(
        "offline", msg.offline);
    return out;
}

std::ostream& operator<<(std::ostream& out, const MultChatMsg& msg) {
    FieldPrinter{out}("multiChatId", msg.multiChatId)("senderId", msg.senderId)("senderName", msg.senderName)(
        "memberListLength", msg.memberListLength)("font", msg.font)("sendTime", msg.sendTime)(
        "textLength", msg.textLength)("offline", msg.offline);
    return out;
}

std::ostream& operator<<(std::ostream& out, const FileSendMsg& msg) {
    FieldPrinter{out}("senderId", msg.senderId)("senderName", msg.senderName)("receiverId", msg.receiverId)(
        "receiverName", msg.receiverName)("note", msg.note)("sendTime", msg.sendTime)("fileName", msg.fileName)(
        "storedName", msg.storedName);
    return out;
}

void encode(const ChatMsg& msg, MutableBytes out) {
    // Chat layout: four 21-byte name fields, the font block at 84, the text length at 158 and the
    // offline flag at 160, so the last field ends at byte 161.
    writeText(out, 0, 21, msg.senderId);
    writeText(out, 21, 21, msg.senderName);
    writeText(out, 42, 21, msg.receiverId);
    writeText(out, 63, 21, msg.receiverName);
    encodeFont(msg.font, msg.sendTime, out, 84);
    writeWord(out, 158, msg.textLength);
    writeBool(out, 160, msg.offline);
}

bool decode(ByteView in, ChatMsg& msg) {
    // Only the fixed part is checked; any bytes after the record are ignored here.
    if (in.size() < kChatMsgSize) return false;
    msg.senderId = readText(in, 0, 21);
    msg.senderName = readText(in, 21, 21);
    msg.receiverId = readText(in, 42, 21);
    msg.receiverName = readText(in, 63, 21);
    decodeFont(in, 84, msg.font, msg.sendTime);
    msg.textLength = readWord(in, 158);
    msg.offline = readBool(in, 160);
    return true;
}

void encode(const MultChatMsg& msg, MutableBytes out) {
    writeText(out, 0, 41, msg.multiChatId);
    // Bytes 41 to 122 carry no field and are zeroed explicitly; decode skips them.
    std::fill(out.begin() + 41, out.begin() + 123, std::byte{0});
    writeText(out, 123, 21, msg.senderId);
    writeText(out, 144, 21, msg.senderName);
    writeWord(out, 165, msg.memberListLength);
    encodeFont(msg.font, msg.sendTime, out, 167);
    writeWord(out, 241, msg.textLength);
    writeBool(out, 243, msg.offline);
}

bool decode(ByteView in, MultChatMsg& msg) {
    if (in.size() < kMultChatMsgSize) return false;
    msg.multiChatId = readText(in, 0, 41);
    msg.senderId = readText(in, 123, 21);
    msg.senderName = readText(in, 144, 21);
    msg.memberListLength = readWord(in, 165);
    decodeFont(in, 167, msg.font, msg.sendTime);
    msg.textLength = readWord(in, 241);
    msg.offline = readBool(in, 243);
    return true;
}

void encode(const FileSendMsg& msg, MutableBytes out) {
    // File-send layout: a 256-byte note at 84, the send time at 340, the file name at 361 and the
    // stored name at 412; the last field ends at byte 453.
    writeText(out, 0, 21, msg.senderId);
    writeText(out, 21, 21, msg.senderName);
    writeText(out, 42, 21, msg.receiverId);
    writeText(out, 63, 21, msg.receiverName);
    writeText(out, 84, 256, msg.note);
    writeText(out, 340, 21, msg.sendTime);
    writeText(out, 361, 51, msg.fileName);
    writeText(out, 412, 41, msg.storedName);
}

bool decode(ByteView in, FileSendMsg& msg) {
    if (in.size() < kFileSendMsgSize) return false;
    msg.senderId = readText(in, 0, 21);
    msg.senderName = readText(in, 21, 21);
    msg.receiverId = readText(in, 42, 21);
    msg.receiverName = readText(in, 63, 21);
    msg.note = readText(in, 84, 256);
    msg.sendTime = readText(in, 340, 21);
    msg.fileName = readText(in, 361, 51);
    msg.storedName = readText(in, 412, 41);
    return true;
}

Buffer buildChat(ChatMsg msg, std::string_view text) {
    // msg is taken by value, so setting textLength from the text here leaves the caller's record
    // unchanged.
    msg.textLength = payloadLength(text);
    Buffer message = newMessage(Command::Chat, kChatMsgSize, text.size());
    // The record is encoded right after the kHeadSize header, and the text is copied straight
    // after the record.
    encode(msg, MutableBytes(message).subspan(kHeadSize));
    appendAt(message.begin() + static_cast<std::ptrdiff_t>(kHeadSize + kChatMsgSize), text);
    return message;
}

Buffer buildMultChat(MultChatMsg msg, std::string_view memberList, std::string_view text) {
    msg.memberListLength = payloadLength(memberList);
    msg.textLength = payloadLength(text);
    Buffer message = newMessage(Command::MultChat, kMultChatMsgSize, memberList.size() + text.size());
    encode(msg, MutableBytes(message).subspan(kHeadSize));
    auto at = message.begin() + static_cast<std::ptrdiff_t>(kHeadSize + kMultChatMsgSize);
    // The member list comes first and the text second. For example, a member list "alice\r\n" and
    // the text "x" give lengths 7 and 1, with 8 payload bytes following the record.
    appendAt(appendAt(at, memberList), text);
    return message;
}

Buffer buildFileSend(const FileSendMsg& msg) {
    // File send carries no payload; every field lives in the fixed record.
    Buffer message = newMessage(Command::FileSend, kFileSendMsgSize);
    encode(msg, MutableBytes(message).subspan(kHeadSize));
    return message;
}

}  // namespace kro
