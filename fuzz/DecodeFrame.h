/*
 * Fuzz helpers shared by the framer fuzzers. runFramer feeds the input to a Framer in chunks and
 * pulls out every frame each chunk completes. It hands each frame to decodeFrame, which decodes
 * the frame's record with that command's decoder and traps when decoding fails. A disagreement
 * between the framer's size checks and the record decoders therefore surfaces as a fuzzer crash.
 */
#pragma once

#include "protocol/ConversationRecords.h"
#include "protocol/Framer.h"
#include "protocol/SessionRecords.h"
#include "protocol/UdpRecords.h"

namespace kro::fuzz {

// Decodes a frame's record the way its handler will; a frame the framer let through must decode.
inline void decodeFrame(const Frame& frame) {
    bool decoded = false;
    switch (frame.command) {
        case Command::Login: { LoginRec r; decoded = decode(frame.record, r); break; }
        case Command::SucLog: { SucLogRec r; decoded = decode(frame.record, r); break; }
        case Command::FailLog: { FailLogRec r; decoded = decode(frame.record, r); break; }
        case Command::KikOut: { KickRec r; decoded = decode(frame.record, r); break; }
        // Alive carries no record, so any record bytes count as a failure.
        case Command::Alive: decoded = frame.record.empty(); break;
        case Command::Status: { StatusRec r; decoded = decode(frame.record, r); break; }
        case Command::ChgPass: { ChgPassRec r; decoded = decode(frame.record, r); break; }
        case Command::ChgInfo: { ChgInfoRec r; decoded = decode(frame.record, r); break; }
        // The text length declared in the record must equal the payload the framer split off for
        // this frame.
        case Command::Chat: { ChatMsg r; decoded = decode(frame.record, r) && r.textLength == frame.payload1.size(); break; }
        case Command::MultChat: {
            MultChatMsg r;
            decoded = decode(frame.record, r) && r.memberListLength == frame.payload1.size() &&
                      r.textLength == frame.payload2.size();
            break;
        }
        case Command::FileSend: { FileSendMsg r; decoded = decode(frame.record, r); break; }
        case Command::AvInvite: { AvInviteRec r; decoded = decode(frame.record, r); break; }
        case Command::CServer:
        case Command::Audio:
        case Command::Video:
            break;
    }
    if (!decoded) __builtin_trap();
}

// Feeds data in chunks whose sizes come from the data itself, and decodes every frame.
inline void runFramer(FramerSide side, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    // The first input byte picks the chunk size, from 1 to 64. For example, a first byte of 70
    // gives 1 + 70 % 64 = 7 bytes per feed. The rest of the input is the stream.
    const std::size_t chunk = 1 + data[0] % 64;
    const ByteView stream(reinterpret_cast<const std::byte*>(data + 1), size - 1);
    Framer framer(side);
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        framer.feed(stream.subspan(at, std::min(chunk, stream.size() - at)));
        Frame frame;
        Framer::Result result;
        while ((result = framer.next(frame)) == Framer::Result::Frame) decodeFrame(frame);
        // After an error the framer is not fed again, and the run ends there.
        if (result == Framer::Result::Error) return;
    }
}

}  // namespace kro::fuzz
