/*
 * Builds and parses the datagrams for the server probe, the call invitation and audio and video
 * media. Probe and invitation are fixed records behind the 16-byte header. Audio and video have a
 * fixed part plus a payload whose length field is checked against the datagram before a slice is
 * handed out. Parsers confirm the command through matchDatagram before reading; the frames and
 * piece views they return point into the caller's datagram. The stamp functions rewrite source
 * fields of an already built datagram in place.
 */
#include "protocol/UdpRecords.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/FieldPrinter.h"
#include "protocol/Fields.h"

namespace kro {
namespace {

// Width of the call identifier that opens every invitation, audio and video body, which is why the
// next field sits at body byte 41.
constexpr std::size_t kCallIdWidth = 41;
// "audio" fills bytes 0..5 of the header; 6..7 hold the mark, 8..11 the sequence number.
constexpr std::size_t kSequenceMarkOffset = 6;
constexpr std::size_t kSequenceOffset = 8;
constexpr std::uint8_t kSequenceMark[2] = {'S', 'q'};

// The caller must have sized message so that at plus bytes.size() fits; nothing here grows the
// buffer.
void appendBytes(Buffer& message, std::size_t at, ByteView bytes) {
    std::copy(bytes.begin(), bytes.end(), message.begin() + static_cast<std::ptrdiff_t>(at));
}

// headLength is the value stated in the header and can differ from size: audio and video state 59
// whatever their payload length.
Buffer newDatagram(Command command, std::int32_t headLength, std::size_t size) {
    Buffer datagram(size);
    writeHead(datagram, command, headLength);
    return datagram;
}

// True only when matchDatagram yields exactly command; an empty result from any non-UDP or unknown
// command compares unequal to every command.
bool isDatagram(ByteView datagram, Command command) { return matchDatagram(datagram) == command; }

}  // namespace

std::ostream& operator<<(std::ostream& out, const ProbeRec& rec) {
    FieldPrinter{out}("serverAddress", rec.serverAddress)("sourceIp", rec.sourceIp)("sourcePort", rec.sourcePort);
    return out;
}

std::ostream& operator<<(std::ostream& out, const AvInviteRec& rec) {
    FieldPrinter{out}("callId", rec.callId)("senderId", rec.senderId)("senderName", rec.senderName)(
        "addressList", rec.addressList)("publicIp", rec.publicIp)("publicPort", rec.publicPort)(
        "receiverId", rec.receiverId)("receiverName", rec.receiverName)("media", rec.media)("direct", rec.direct)(
        "kind", rec.kind);
    return out;
}

std::ostream& operator<<(std::ostream& out, const AudioRec& rec) {
    FieldPrinter{out}("callId", rec.callId)("frameBytes", rec.frameBytes)("sequence", rec.sequence.value_or(0));
    return out;
}

std::ostream& operator<<(std::ostream& out, const VideoRec& rec) {
    FieldPrinter{out}("callId", rec.callId)("pictureNumber", rec.pictureNumber)("pieceIndex", rec.pieceIndex)(
        "lastPiece", rec.lastPiece)("width", rec.width)("height", rec.height)("pieceLength", rec.pieceLength)(
        "totalLength", rec.totalLength);
    return out;
}

void encode(const ProbeRec& rec, MutableBytes out) {
    // Body bytes 0..20 are zeroed here and skipped by decode, so the probe's fields begin at 21.
    std::fill(out.begin(), out.begin() + 21, std::byte{0});
    writeText(out, 21, 21, rec.serverAddress);
    writeText(out, 42, 21, rec.sourceIp);
    writeText(out, 63, 6, rec.sourcePort);
}

bool decode(ByteView in, ProbeRec& rec) {
    if (in.size() < kProbeRecSize) return false;
    rec.serverAddress = readText(in, 21, 21);
    rec.sourceIp = readText(in, 42, 21);
    rec.sourcePort = readText(in, 63, 6);
    return true;
}

// The fields end at byte 259, which with the header gives the 275-byte datagram. publicIp and
// publicPort at 184 and 205 are the slots that stampInviteSource overwrites.
void encode(const AvInviteRec& rec, MutableBytes out) {
    writeText(out, 0, kCallIdWidth, rec.callId);
    writeText(out, 41, 21, rec.senderId);
    writeText(out, 62, 21, rec.senderName);
    writeText(out, 83, 101, rec.addressList);
    writeText(out, 184, 21, rec.publicIp);
    writeText(out, 205, 6, rec.publicPort);
    writeText(out, 211, 21, rec.receiverId);
    writeText(out, 232, 21, rec.receiverName);
    writeByte(out, 253, rec.media);
    writeBool(out, 254, rec.direct);
    writeInteger(out, 255, rec.kind);
}

bool decode(ByteView in, AvInviteRec& rec) {
    if (in.size() < kAvInviteRecSize) return false;
    rec.callId = readText(in, 0, kCallIdWidth);
    rec.senderId = readText(in, 41, 21);
    rec.senderName = readText(in, 62, 21);
    rec.addressList = readText(in, 83, 101);
    rec.publicIp = readText(in, 184, 21);
    rec.publicPort = readText(in, 205, 6);
    rec.receiverId = readText(in, 211, 21);
    rec.receiverName = readText(in, 232, 21);
    rec.media = readByte(in, 253);
    rec.direct = readBool(in, 254);
    rec.kind = readInteger(in, 255);
    return true;
}

Buffer buildProbe(const ProbeRec& rec) {
    Buffer datagram = newDatagram(Command::CServer, kProbeRecSize, kProbeDatagramSize);
    encode(rec, MutableBytes(datagram).subspan(kHeadSize));
    return datagram;
}

Buffer buildAvInvite(const AvInviteRec& rec) {
    Buffer datagram = newDatagram(Command::AvInvite, kAvInviteRecSize, kAvInviteDatagramSize);
    encode(rec, MutableBytes(datagram).subspan(kHeadSize));
    return datagram;
}

Buffer buildAudio(std::string_view callId, ByteView frames, std::optional<std::uint32_t> sequence) {
    // The check comes before allocation, so no datagram is built beyond the receiver's 3000-byte
    // limit (300 frames of 10 bytes).
    if (frames.size() > kMaxAudioBytes) throw std::length_error("more than 300 speech frames in one datagram");
    Buffer datagram = newDatagram(Command::Audio, kMediaHeadLength, kAudioFixedSize + frames.size());
    // The mark and number go into header bytes 6..11 after newDatagram has written the header.
    // Without a sequence those bytes stay as the header left them.
    if (sequence) {
        writeByte(datagram, kSequenceMarkOffset, kSequenceMark[0]);
        writeByte(datagram, kSequenceMarkOffset + 1, kSequenceMark[1]);
        writeInteger(datagram, kSequenceOffset, static_cast<std::int32_t>(*sequence));
    }
    MutableBytes body = MutableBytes(datagram).subspan(kHeadSize);
    writeText(body, 0, kCallIdWidth, callId);
    // The field holds the byte count, not the frame count: 20 bytes means two frames and a
    // datagram of 59 + 20 = 79 bytes.
    writeWord(body, 41, static_cast<std::uint16_t>(frames.size()));
    appendBytes(datagram, kAudioFixedSize, frames);
    return datagram;
}

Buffer buildVideo(VideoRec rec, ByteView piece) {
    if (piece.size() > kVideoPieceSize) throw std::length_error("video piece longer than 441 bytes");
    rec.pieceLength = static_cast<std::uint16_t>(piece.size());
    // Example: a 300-byte piece sets pieceLength 300 and yields a 371-byte datagram, and the
    // largest piece of 441 bytes yields exactly 512.
    Buffer datagram = newDatagram(Command::Video, kMediaHeadLength, kVideoFixedSize + piece.size());
    MutableBytes body = MutableBytes(datagram).subspan(kHeadSize);
    writeText(body, 0, kCallIdWidth, rec.callId);
    writeInteger(body, 41, rec.pictureNumber);
    writeByte(body, 45, rec.pieceIndex);
    writeBool(body, 46, rec.lastPiece);
    writeWord(body, 47, rec.width);
    writeWord(body, 49, rec.height);
    writeWord(body, 51, rec.pieceLength);
    writeWord(body, 53, rec.totalLength);
    appendBytes(datagram, kVideoFixedSize, piece);
    return datagram;
}

std::optional<Command> matchDatagram(ByteView datagram) {
    const auto command = matchCommand(datagram);
    if (command == Command::CServer || command == Command::AvInvite || command == Command::Audio ||
        command == Command::Video) {
        return command;
    }
    return std::nullopt;
}

bool parseProbe(ByteView datagram, ProbeRec& rec) {
    return isDatagram(datagram, Command::CServer) && decode(datagram.subspan(kHeadSize), rec);
}

bool parseAvInvite(ByteView datagram, AvInviteRec& rec) {
    return isDatagram(datagram, Command::AvInvite) && decode(datagram.subspan(kHeadSize), rec);
}

bool parseAudio(ByteView datagram, AudioRec& rec, ByteView& frames) {
    // The size check before readWord keeps the count at body byte 41 inside the datagram.
    if (!isDatagram(datagram, Command::Audio) || datagram.size() < kAudioFixedSize) return false;
    const ByteView body = datagram.subspan(kHeadSize);
    const std::uint16_t count = readWord(body, 41);
    // The count must also fit what arrived: count 20 needs at least 79 bytes. Bytes beyond the
    // count are ignored.
    if (count > kMaxAudioBytes || kAudioFixedSize + count > datagram.size()) return false;
    rec.callId = readText(body, 0, kCallIdWidth);
    rec.frameBytes = count;
    // Reset first, so a reused rec does not keep an earlier datagram's number when this one has no
    // mark.
    rec.sequence.reset();
    if (readByte(datagram, kSequenceMarkOffset) == kSequenceMark[0] &&
        readByte(datagram, kSequenceMarkOffset + 1) == kSequenceMark[1])
        rec.sequence = static_cast<std::uint32_t>(readInteger(datagram, kSequenceOffset));
    frames = datagram.subspan(kAudioFixedSize, count);
    return true;
}

bool parseVideo(ByteView datagram, VideoRec& rec, ByteView& piece) {
    if (!isDatagram(datagram, Command::Video) || datagram.size() < kVideoFixedSize) return false;
    const ByteView body = datagram.subspan(kHeadSize);
    const std::uint16_t length = readWord(body, 51);
    // A stated length of 100 needs at least 171 bytes, and the piece view then covers bytes
    // 71..170.
    if (length > kVideoPieceSize || kVideoFixedSize + length > datagram.size()) return false;
    rec.callId = readText(body, 0, kCallIdWidth);
    rec.pictureNumber = readInteger(body, 41);
    rec.pieceIndex = readByte(body, 45);
    rec.lastPiece = readBool(body, 46);
    rec.width = readWord(body, 47);
    rec.height = readWord(body, 49);
    rec.pieceLength = length;
    rec.totalLength = readWord(body, 53);
    piece = datagram.subspan(kVideoFixedSize, length);
    return true;
}

// The datagram must already hold at least the 85 probe bytes. The port is written as decimal text
// of at most five digits, which fits the 6-byte field.
void stampProbeSource(MutableBytes datagram, std::string_view ip, std::uint16_t port) {
    MutableBytes body = datagram.subspan(kHeadSize);
    writeText(body, 42, 21, ip);
    writeText(body, 63, 6, std::to_string(port));
}

// Same as for the probe, but the fields sit at body bytes 184 and 205, so the full 275-byte
// invitation is needed.
void stampInviteSource(MutableBytes datagram, std::string_view ip, std::uint16_t port) {
    MutableBytes body = datagram.subspan(kHeadSize);
    writeText(body, 184, 21, ip);
    writeText(body, 205, 6, std::to_string(port));
}

}  // namespace kro
