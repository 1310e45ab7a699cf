/*
 * Cuts a received byte stream into whole messages, using a per-side rule table built at compile
 * time. The unread bytes lie between m_begin and m_end; feed(), or prepare() then commit(),
 * appends at m_end. next() returns a frame whose views point into the buffer and records its size
 * in m_returned. That frame is only consumed at the start of the next prepare(),
 * releaseIdleBuffer() or next() call. For each message, readOne checks the header's command and
 * body length, then the rule's record size and minimum, then the payload lengths read from the
 * record itself.
 */
#include "protocol/Framer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "protocol/Fields.h"

namespace kro {
namespace {

// Tells readOne which payload lengths follow the record and where in the record to read them.
enum class Payloads { None, ChatText, MultChat, SucLog };

struct ReadRule {
    // False by default, so any command that makeRules does not set counts as unknown on that side.
    bool known = false;
    std::optional<std::size_t> fixedSize;  // read this many record bytes whatever the header says
    std::size_t minRecord = 0;             // the record must hold every field the reader uses
    Payloads payloads = Payloads::None;
};

using RuleTable = std::array<ReadRule, 15>;

// Command values index both the rule tables and kNames, so the enum order and these 15-entry
// arrays must stay in step.
constexpr std::size_t index(Command command) { return static_cast<std::size_t>(command); }

// A "known" rule takes the record length from the header but requires at least size bytes; for
// example, a status message whose header says 40 reads 40 record bytes and needs at least 32. A
// "fixed" rule takes exactly size bytes as the record, whatever the header says. Commands listed
// on neither side, such as cserver, audio and video, are unknown.
constexpr RuleTable makeRules(FramerSide side) {
    RuleTable rules{};
    const auto known = [&rules](Command command, std::size_t size, Payloads payloads = Payloads::None) {
        rules[index(command)] = {true, std::nullopt, size, payloads};
    };
    const auto fixed = [&rules](Command command, std::size_t size) {
        rules[index(command)] = {true, size, size, Payloads::None};
    };
    known(Command::Status, kStatusRecSize);
    known(Command::Chat, kChatMsgSize, Payloads::ChatText);
    known(Command::MultChat, kMultChatMsgSize, Payloads::MultChat);
    known(Command::FileSend, kFileSendMsgSize);
    fixed(Command::ChgPass, kChgPassRecSize);
    fixed(Command::ChgInfo, kChgInfoRecSize);
    if (side == FramerSide::Server) {
        known(Command::Login, kLoginRecSize);
        // A server reads an alive message as a header alone.
        fixed(Command::Alive, 0);
        // A client signed in through a proxy sends its call invitations over TCP.
        fixed(Command::AvInvite, kAvInviteRecSize);
    } else {
        known(Command::SucLog, kSucLogRecSize, Payloads::SucLog);
        fixed(Command::FailLog, kFailLogRecSize);
        fixed(Command::KikOut, kKickRecSize);
        known(Command::AvInvite, kAvInviteRecSize);
    }
    return rules;
}

constexpr RuleTable kServerRules = makeRules(FramerSide::Server);
constexpr RuleTable kClientRules = makeRules(FramerSide::Client);

// The name as it can be shown in a log line: printable ASCII, everything else as \xNN.
std::string printableName(ByteView head) {
    // Clamping the length to 11 keeps the read inside the 16-byte header even when the length byte
    // is bad.
    const std::size_t length = std::min<std::size_t>(readByte(head, 0), kMaxCommandLength);
    std::string name;
    for (const std::byte b : head.subspan(1, length)) {
        const auto c = std::to_integer<unsigned char>(b);
        if (c >= 0x20 && c < 0x7F) {
            name += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            name += "\\x";
            // A non-printable byte such as 0x0A shows as \x0A.
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    return name;
}

// The body length is the 32-bit integer in header bytes 12 to 15.
constexpr std::size_t kHeadLengthOffset = 12;

std::string quoted(std::string prefix, std::string_view name) {
    prefix += '"';
    prefix += name;
    prefix += '"';
    return prefix;
}

}  // namespace

Framer::Framer(FramerSide side) : m_side(side) {}

void Framer::consumeReturnedFrame() {
    m_begin += m_returned;
    m_returned = 0;
    // Once every byte is read, both indices go back to 0, so new bytes start at the front and no
    // move is needed.
    if (m_begin == m_end) m_begin = m_end = 0;
}

MutableBytes Framer::prepare(std::size_t size) {
    consumeReturnedFrame();
    // Unread bytes are moved to the front only when the room behind them is too small and there is
    // a gap before them.
    if (m_buffer.size() - m_end < size && m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // The buffer at least doubles when it grows; for example, with a size of 4096, m_end at 4000
    // and a request of 200, it grows to max(4200, 8192) = 8192.
    if (m_buffer.size() - m_end < size) m_buffer.resize(std::max(m_end + size, 2 * m_buffer.size()));
    return MutableBytes(m_buffer).subspan(m_end, size);
}

void Framer::releaseIdleBuffer(std::size_t keepBytes) {
    consumeReturnedFrame();
    // The buffer is replaced with an empty one rather than cleared, so its storage is given up as
    // well.
    if (m_begin == m_end && m_buffer.size() > keepBytes) Buffer().swap(m_buffer);
}

// Clamped to the room behind m_end, so committing more than was prepared cannot push m_end past
// the buffer.
void Framer::commit(std::size_t size) { m_end += std::min(size, m_buffer.size() - m_end); }

void Framer::feed(ByteView bytes) {
    const auto room = prepare(bytes.size());
    std::copy(bytes.begin(), bytes.end(), room.begin());
    commit(bytes.size());
}

Framer::Result Framer::fail(std::string reason) {
    m_error = std::move(reason);
    return Result::Error;
}

Framer::Result Framer::next(Frame& frame) {
    // Once failed, next() reads nothing more and error() keeps the first reason.
    if (!m_error.empty()) return Result::Error;
    consumeReturnedFrame();
    std::optional<Result> result;
    // readOne returns nothing only after skipping an unknown message, so the loop goes on to
    // whatever follows it.
    do {
        result = readOne(frame);
    } while (!result);
    return *result;
}

// A server skips a command it does not know, with the body its header announces: a newer
// client's message costs it nothing but that message. Nothing: skipped, read on.
std::optional<Framer::Result> Framer::skipUnknown(std::size_t length) {
    // The skip waits until the whole announced body has arrived. Because the body length was
    // already bounded by kMaxRecordSize, the bytes held for a skip stay bounded too.
    if (m_end - m_begin < length) return Result::NeedMore;
    m_begin += length;
    ++m_skipped;
    return std::nullopt;
}

std::optional<Framer::Result> Framer::readOne(Frame& frame) {
    const ByteView data = ByteView(m_buffer).subspan(m_begin, m_end - m_begin);
    if (data.size() < kHeadSize) return Result::NeedMore;

    const auto command = matchCommand(data);
    const ReadRule* rule = command ? &(m_side == FramerSide::Server ? kServerRules : kClientRules)[index(*command)]
                                   : nullptr;
    const bool known = rule != nullptr && rule->known;
    // For the client, the first unknown command ends the stream.
    if (!known && m_side == FramerSide::Client) return fail(quoted("unknown command ", printableName(data)));

    const std::int32_t bodyLength = readInteger(data, kHeadLengthOffset);
    // This check runs before any skip, so on the server an unknown command with an impossible
    // length is also an error.
    if (bodyLength < 0 || static_cast<std::size_t>(bodyLength) > kMaxRecordSize) {
        return fail(quoted("body length " + std::to_string(bodyLength) + " of ", printableName(data)) +
                    " is out of range");
    }
    if (!known) return skipUnknown(kHeadSize + static_cast<std::size_t>(bodyLength));
    // A fixed size overrides the header; for example, a server reading chginfo with a header
    // length of 0 still takes 580 record bytes.
    const std::size_t recordLength = rule->fixedSize.value_or(static_cast<std::size_t>(bodyLength));
    // This fails as soon as the header has arrived, without waiting for the record.
    if (recordLength < rule->minRecord) {
        return fail(quoted("", commandName(*command)) + " record of " + std::to_string(recordLength) +
                    " bytes is shorter than " + std::to_string(rule->minRecord));
    }
    if (data.size() < kHeadSize + recordLength) return Result::NeedMore;

    const ByteView record = data.subspan(kHeadSize, recordLength);
    std::size_t first = 0;
    std::size_t second = 0;
    // The payload lengths lie inside the record, and minRecord covers them. In chat's 161 bytes
    // the Word sits at 158 to 159, multchat's second Word ends at 243 of 244, and suclog's second
    // integer ends at 152 of 152.
    switch (rule->payloads) {
        case Payloads::None:
            break;
        case Payloads::ChatText:
            first = readWord(record, 158);
            break;
        case Payloads::MultChat:
            first = readWord(record, 165);
            second = readWord(record, 241);
            break;
        case Payloads::SucLog: {
            const std::int32_t directory = readInteger(record, 144);
            const std::int32_t online = readInteger(record, 148);
            // Capping each text keeps the buffered bytes bounded, and the sum below cannot
            // overflow.
            if (directory < 0 || online < 0 || directory > kMaxSucLogText || online > kMaxSucLogText) {
                return fail(std::string("suclog text lengths ") + std::to_string(directory) + "/" +
                            std::to_string(online) + " are out of range");
            }
            first = static_cast<std::size_t>(directory);
            second = static_cast<std::size_t>(online);
            break;
        }
    }
    // For a chat message with a 161-byte record and a 10-byte text, total = 16 + 161 + 10 = 187.
    const std::size_t total = kHeadSize + recordLength + first + second;
    if (data.size() < total) return Result::NeedMore;

    frame.command = *command;
    frame.message = data.first(total);
    frame.record = record;
    frame.payload1 = data.subspan(kHeadSize + recordLength, first);
    frame.payload2 = data.subspan(kHeadSize + recordLength + first, second);
    // The frame stays in the buffer until the next call consumes it, which keeps the views in the
    // returned frame valid.
    m_returned = total;
    return Result::Frame;
}

}  // namespace kro
