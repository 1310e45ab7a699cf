/*
 * Splits a compressed picture into ordered video datagrams and joins them back together on the
 * receiving side. Every piece of one picture carries the same picture number and total length, a
 * piece index counting from 1, and a last-piece flag. The joiner takes only the next index into
 * one reusable buffer and abandons the picture on any gap or mismatch.
 */
#include "protocol/VideoPieces.h"

#include <algorithm>
#include <limits>

namespace kro {
namespace {

bool withinPictureLimits(const VideoRec& rec) {
    return rec.width <= kMaxPictureWidth && rec.height <= kMaxPictureHeight;
}

}  // namespace

std::vector<Buffer> VideoCutter::cut(std::string_view callId, std::uint16_t width, std::uint16_t height,
                                     ByteView picture) {
    std::vector<Buffer> datagrams;
    if (picture.empty() || picture.size() > std::numeric_limits<std::uint16_t>::max()) return datagrams;
    VideoRec rec;
    rec.callId = std::string(callId);
    rec.pictureNumber = ++m_pictureNumber;
    rec.width = width;
    rec.height = height;
    rec.totalLength = static_cast<std::uint16_t>(picture.size());
    std::size_t offset = 0;
    std::uint8_t index = 1;
    while (offset < picture.size()) {
        // The last piece takes the remainder. With a piece size of 500, a 1200-byte picture would
        // go out as 500, 500 and 200 bytes, with indices 1 to 3, and only the third marked last.
        const std::size_t length = std::min(kVideoPieceSize, picture.size() - offset);
        rec.pieceIndex = index++;
        rec.lastPiece = offset + length == picture.size();
        datagrams.push_back(buildVideo(rec, picture.subspan(offset, length)));
        offset += length;
    }
    return datagrams;
}

// The largest picture the total field can announce; reserved once so that joining never allocates.
VideoJoiner::VideoJoiner() : m_picture(std::numeric_limits<std::uint16_t>::max()) {}

std::optional<ByteView> VideoJoiner::take(const VideoRec& rec, ByteView piece) {
    if (!withinPictureLimits(rec)) {
        drop();
        return std::nullopt;
    }
    // Picture number 0 is a picture sent in one piece. It is handed back as it came, and a picture
    // being joined is left untouched.
    if (rec.pictureNumber == 0) return piece;
    if (rec.pieceIndex == 1) {
        m_joining = true;
        m_pictureNumber = rec.pictureNumber;
        m_lastIndex = 0;
        m_joined = 0;
        m_total = rec.totalLength;
    } else if (!m_joining || rec.pictureNumber != m_pictureNumber || rec.pieceIndex != m_lastIndex + 1 ||
               rec.totalLength != m_total) {
        drop();
        return std::nullopt;
    }
    // A piece that would push the joined bytes past the announced total loses the whole picture.
    if (m_joined + piece.size() > m_total) {
        drop();
        return std::nullopt;
    }
    std::copy(piece.begin(), piece.end(), m_picture.begin() + static_cast<std::ptrdiff_t>(m_joined));
    m_joined += piece.size();
    m_lastIndex = rec.pieceIndex;
    // After the last piece the joiner is idle again, so only a piece 1 or a picture number 0 is
    // accepted next.
    if (!rec.lastPiece) return std::nullopt;
    drop();
    return ByteView(m_picture).first(m_joined);
}

}  // namespace kro
