#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"
#include "protocol/MsgHead.h"

namespace kro {

// Datagram sizes and the length values that senders put into their headers.
inline constexpr std::size_t kProbeRecSize = 69;
inline constexpr std::size_t kProbeDatagramSize = kHeadSize + kProbeRecSize;  // 85
inline constexpr std::size_t kAvInviteDatagramSize = kHeadSize + kAvInviteRecSize;  // 275
inline constexpr std::int32_t kMediaHeadLength = 59;  // "audio" and "video" both state 59
inline constexpr std::size_t kAudioFixedSize = 59;    // header, CallId, frame byte count
inline constexpr std::size_t kVideoFixedSize = 71;    // header and the picture piece fields
inline constexpr std::size_t kMaxVideoDatagramSize = 512;
inline constexpr std::size_t kVideoPieceSize = kMaxVideoDatagramSize - kVideoFixedSize;  // 441
inline constexpr std::size_t kG729FrameSize = 10;
// The receiver decodes at most 300 frames of one datagram; more is a broken sender.
inline constexpr std::size_t kMaxAudioBytes = 300 * kG729FrameSize;
// Pictures are at most CIF; larger ones are not joined.
inline constexpr std::uint16_t kMaxPictureWidth = 352;
inline constexpr std::uint16_t kMaxPictureHeight = 288;

enum class AvInviteKind : std::int32_t {
    Invite = -1,
    Accept = 0,
    Decline = 1,
    Confirm = 2,
    End = 3,
    Punch = 4,
    ConfirmAck = 5,
};

enum class AvMedia : std::uint8_t { Voice = 0, Video = 1 };

struct ProbeRec {
    std::string serverAddress;  // as the client addressed the probe
    std::string sourceIp;       // filled in the answer
    std::string sourcePort;     // filled in the answer, digits
    bool operator==(const ProbeRec&) const = default;
};

struct AvInviteRec {
    std::string callId;
    std::string senderId;
    std::string senderName;
    std::string addressList;
    std::string publicIp;
    std::string publicPort;
    std::string receiverId;
    std::string receiverName;
    std::uint8_t media = 0;
    bool direct = false;
    std::int32_t kind = static_cast<std::int32_t>(AvInviteKind::Invite);
    bool operator==(const AvInviteRec&) const = default;
};

struct AudioRec {
    std::string callId;
    std::uint16_t frameBytes = 0;
    // Our senders number their speech datagrams in the header's padding, behind a mark; a
    // datagram without the mark comes from a sender that does not.
    std::optional<std::uint32_t> sequence;
    bool operator==(const AudioRec&) const = default;
};

struct VideoRec {
    std::string callId;
    std::int32_t pictureNumber = 0;  // 0: a picture sent whole without numbering
    std::uint8_t pieceIndex = 1;
    bool lastPiece = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t pieceLength = 0;
    std::uint16_t totalLength = 0;
    bool operator==(const VideoRec&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ProbeRec& rec);
std::ostream& operator<<(std::ostream& out, const AvInviteRec& rec);
std::ostream& operator<<(std::ostream& out, const AudioRec& rec);
std::ostream& operator<<(std::ostream& out, const VideoRec& rec);

// Records are the bodies after the 16-byte header.
void encode(const ProbeRec& rec, MutableBytes out);
void encode(const AvInviteRec& rec, MutableBytes out);
bool decode(ByteView in, ProbeRec& rec);
bool decode(ByteView in, AvInviteRec& rec);
constexpr std::size_t recordSize(const ProbeRec&) { return kProbeRecSize; }
constexpr std::size_t recordSize(const AvInviteRec&) { return kAvInviteRecSize; }

Buffer buildProbe(const ProbeRec& rec);
// The same 275 bytes go out as a UDP datagram and, relayed by the server, as a TCP message.
Buffer buildAvInvite(const AvInviteRec& rec);
// frames: whole G.729A frames; the count field is taken from their size. The sequence number
// goes into the header bytes after the name, which receivers do not read.
Buffer buildAudio(std::string_view callId, ByteView frames, std::optional<std::uint32_t> sequence = {});
// The piece length field is taken from piece's size.
Buffer buildVideo(VideoRec rec, ByteView piece);

// The UDP command a datagram names: "cserver", "avinvite", "audio" or "video"; empty for anything else.
std::optional<Command> matchDatagram(ByteView datagram);

// Whole-datagram parsers. Each fails on a datagram shorter than its fixed part, on lengths
// that point beyond the datagram, and on sizes beyond the receiving limits.
bool parseProbe(ByteView datagram, ProbeRec& rec);
bool parseAvInvite(ByteView datagram, AvInviteRec& rec);
bool parseAudio(ByteView datagram, AudioRec& rec, ByteView& frames);
bool parseVideo(ByteView datagram, VideoRec& rec, ByteView& piece);

// Stamps what the server saw of a datagram's source into it, leaving everything else as it was.
void stampProbeSource(MutableBytes datagram, std::string_view ip, std::uint16_t port);
void stampInviteSource(MutableBytes datagram, std::string_view ip, std::uint16_t port);

}  // namespace kro
