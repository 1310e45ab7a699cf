#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"

namespace kro {

// Every TCP message and UDP datagram starts with this header: a short string of at most 11
// characters (the command) and the little-endian size of the fixed record that follows.
inline constexpr std::size_t kHeadSize = 16;
inline constexpr std::size_t kMaxCommandLength = 11;

enum class Command {
    Login,
    SucLog,
    FailLog,
    KikOut,
    Alive,
    Status,
    ChgPass,
    ChgInfo,
    Chat,
    MultChat,
    FileSend,
    AvInvite,
    CServer,
    Audio,
    Video,
};

std::string_view commandName(Command command);
std::ostream& operator<<(std::ostream& out, Command command);

// Fixed record sizes, as senders state them in the header.
inline constexpr std::size_t kLoginRecSize = 43;
inline constexpr std::size_t kSucLogRecSize = 152;
inline constexpr std::size_t kFailLogRecSize = 101;
inline constexpr std::size_t kKickRecSize = 256;
inline constexpr std::size_t kStatusRecSize = 32;
inline constexpr std::size_t kChgPassRecSize = 42;
inline constexpr std::size_t kChgInfoRecSize = 580;
inline constexpr std::size_t kChatMsgSize = 161;
inline constexpr std::size_t kMultChatMsgSize = 244;
inline constexpr std::size_t kFileSendMsgSize = 453;
inline constexpr std::size_t kAvInviteRecSize = 259;
// No fixed record is larger than chginfo; a header that announces more is a broken or hostile peer.
inline constexpr std::size_t kMaxRecordSize = kChgInfoRecSize;

struct MsgHead {
    std::string command;
    std::int32_t bodyLength = 0;
    bool operator==(const MsgHead&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MsgHead& head);

// Reads only the length byte and the characters of the name; the bytes after it are ignored.
bool decode(ByteView bytes, MsgHead& head);

// The known command whose name matches as a whole short string, case-sensitively.
std::optional<Command> matchCommand(ByteView head);

// Writes the name, zeros after it, and the length field.
void writeHead(MutableBytes out, Command command, std::int32_t bodyLength);

// A zeroed buffer of header + record + payload bytes with the header already written.
Buffer newMessage(Command command, std::size_t recordSize, std::size_t payloadBytes = 0);

}  // namespace kro
