#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Bytes.h"
#include "protocol/UdpRecords.h"

namespace kro {

// Cuts compressed pictures into "video" datagrams of at most 512 bytes, numbering the pictures
// of one video conversation from 1.
class VideoCutter {
public:
    // Nothing for an empty picture or one whose size the total field cannot carry.
    std::vector<Buffer> cut(std::string_view callId, std::uint16_t width, std::uint16_t height, ByteView picture);

private:
    std::int32_t m_pictureNumber = 0;
};

// Joins the pieces of one picture at a time. A lost or misplaced piece loses its picture; the
// next piece 1 starts cleanly.
class VideoJoiner {
public:
    VideoJoiner();

    // The whole picture when this piece completes one; the view is valid until the next call.
    std::optional<ByteView> take(const VideoRec& rec, ByteView piece);

private:
    void drop() { m_joining = false; }

    Buffer m_picture;
    bool m_joining = false;
    std::int32_t m_pictureNumber = 0;
    std::uint8_t m_lastIndex = 0;
    std::size_t m_joined = 0;
    std::size_t m_total = 0;
};

}  // namespace kro
