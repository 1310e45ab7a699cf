/*
 * Cuts the input into datagrams, each preceded by a length byte counted in four-byte units. Every
 * datagram goes to every parser. Video pieces that parse are passed to a joiner that lives across
 * inputs.
 */
#include <cstddef>
#include <cstdint>

#include "protocol/UdpRecords.h"
#include "protocol/VideoPieces.h"

// Every datagram parser, and the joiner over a sequence of datagrams cut from the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so pieces of a picture left over from earlier inputs can join with later ones.
    static kro::VideoJoiner joiner;
    const kro::ByteView input(reinterpret_cast<const std::byte*>(data), size);
    std::size_t at = 0;
    while (at + 2 <= input.size()) {
        // Length byte times four, clamped to what remains after that byte. For example, a length
        // byte of 5 gives a 20-byte datagram, or fewer at the end of the input.
        const std::size_t length = std::min<std::size_t>(std::to_integer<std::size_t>(input[at]) * 4, input.size() - at - 1);
        const kro::ByteView datagram = input.subspan(at + 1, length);
        at += 1 + length;
        kro::ProbeRec probe;
        kro::AvInviteRec invite;
        kro::AudioRec audio;
        kro::VideoRec video;
        kro::ByteView payload;
        kro::parseProbe(datagram, probe);
        kro::parseAvInvite(datagram, invite);
        kro::parseAudio(datagram, audio, payload);
        if (kro::parseVideo(datagram, video, payload)) {
            const auto picture = joiner.take(video, payload);
            // A joined picture may not be longer than the total length declared by its piece.
            // Pieces with picture number 0 are exempt from this check.
            if (picture && video.pictureNumber != 0 && picture->size() > video.totalLength) __builtin_trap();
        }
    }
    return 0;
}
