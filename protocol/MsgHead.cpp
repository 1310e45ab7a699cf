/*
 * Maps commands to their wire names, reads and writes the 16-byte header, and starts new messages.
 * kNames is indexed by the Command value, so its order has to follow the enum. matchCommand
 * searches the names in turn and returns the index of the match as the command.
 */
#include "protocol/MsgHead.h"

#include <array>
#include <cstring>

#include "protocol/Fields.h"

namespace kro {
namespace {

constexpr std::array<std::string_view, 15> kNames = {
    "login", "suclog", "faillog", "kikout", "alive", "status", "chgpass", "chginfo",
    "chat",  "multchat", "filesend", "avinvite", "cserver", "audio", "video",
};

constexpr std::size_t kLengthOffset = 12;

}  // namespace

std::string_view commandName(Command command) { return kNames[static_cast<std::size_t>(command)]; }

std::ostream& operator<<(std::ostream& out, Command command) { return out << commandName(command); }

std::ostream& operator<<(std::ostream& out, const MsgHead& head) {
    return out << "{command=\"" << head.command << "\" bodyLength=" << head.bodyLength << "}";
}

bool decode(ByteView bytes, MsgHead& head) {
    if (bytes.size() < kHeadSize) return false;
    const std::size_t length = readByte(bytes, 0);
    // A length of 0 or more than 11 is rejected, so the name ends before the length field at
    // offset 12.
    if (length < 1 || length > kMaxCommandLength) return false;
    head.command.assign(asText(bytes.subspan(1, length)));
    head.bodyLength = readInteger(bytes, kLengthOffset);
    return true;
}

std::optional<Command> matchCommand(ByteView head) {
    if (head.size() < kHeadSize) return std::nullopt;
    const std::size_t length = readByte(head, 0);
    if (length < 1 || length > kMaxCommandLength) return std::nullopt;
    const auto name = asText(head.subspan(1, length));
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // The match is exact: "chat" matches neither "chatx" nor "Chat".
        if (kNames[i] == name) return static_cast<Command>(i);
    }
    return std::nullopt;
}

void writeHead(MutableBytes out, Command command, std::int32_t bodyLength) {
    const auto name = commandName(command);
    // Zeroing first leaves every byte between the name and offset 12 at zero.
    std::memset(out.data(), 0, kHeadSize);
    writeByte(out, 0, static_cast<std::uint8_t>(name.size()));
    std::memcpy(out.data() + 1, name.data(), name.size());
    writeInteger(out, kLengthOffset, bodyLength);
}

Buffer newMessage(Command command, std::size_t recordSize, std::size_t payloadBytes) {
    Buffer message(kHeadSize + recordSize + payloadBytes);
    // The header states only the record size; receivers find the payload lengths in the record's
    // own fields. For example, newMessage(Command::Chat, 161, 10) gives 187 bytes whose header
    // says 161.
    writeHead(message, command, static_cast<std::int32_t>(recordSize));
    return message;
}

}  // namespace kro
