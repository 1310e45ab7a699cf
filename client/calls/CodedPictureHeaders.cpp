#include "client/calls/CodedPictureHeaders.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "protocol/UdpRecords.h"

namespace kro::client {
namespace {

// Start codes are 00 00 01 followed by a code byte, always on a byte boundary.
constexpr std::uint8_t kFirstLayerCode = 0x20;  // video object layer: 0x20 to 0x2F
constexpr std::uint8_t kLastLayerCode = 0x2F;
constexpr std::uint8_t kPictureCode = 0xB6;  // video object plane: the picture data
constexpr int kExtendedAspectRatio = 15;
constexpr int kRectangularShape = 0;
constexpr int kVbvParameterBits = 79;

// Most significant bit first, as the stream is written.
class BitReader {
public:
    explicit BitReader(ByteView bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> read(int count) {
        if (!fits(count)) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_position) {
            const auto byte = std::to_integer<std::uint32_t>(m_bytes[m_position / 8]);
            value = (value << 1) | ((byte >> (7 - m_position % 8)) & 1U);
        }
        return value;
    }

    bool skip(int count) {
        if (!fits(count)) return false;
        m_position += std::size_t(count);
        return true;
    }

private:
    bool fits(int count) const { return m_position + std::size_t(count) <= m_bytes.size() * 8; }

    ByteView m_bytes;
    std::size_t m_position = 0;
};

bool isStartCode(ByteView coded, std::size_t at) {
    return at + 4 <= coded.size() && coded[at] == std::byte{0} && coded[at + 1] == std::byte{0} &&
           coded[at + 2] == std::byte{1};
}

// The fields of a layer header up to its width and height; the field widths are the standard's.
std::optional<CodedPictureHeaders::Size> readLayerHeader(ByteView header) {
    BitReader bits(header);
    if (!bits.skip(1 + 8)) return std::nullopt;  // random access flag, object type
    const auto identified = bits.read(1);
    if (!identified || (*identified != 0 && !bits.skip(4 + 3))) return std::nullopt;
    const auto aspectRatio = bits.read(4);
    if (!aspectRatio || (*aspectRatio == kExtendedAspectRatio && !bits.skip(8 + 8))) return std::nullopt;
    const auto controlParameters = bits.read(1);
    if (!controlParameters) return std::nullopt;
    if (*controlParameters != 0) {
        const auto vbv = bits.skip(2 + 1) ? bits.read(1) : std::nullopt;
        if (!vbv || (*vbv != 0 && !bits.skip(kVbvParameterBits))) return std::nullopt;
    }
    const auto shape = bits.read(2);
    if (!shape || *shape != kRectangularShape || !bits.skip(1)) return std::nullopt;
    const auto timeResolution = bits.read(16);
    const auto fixedRate = bits.skip(1) ? bits.read(1) : std::nullopt;
    if (!timeResolution || !fixedRate) return std::nullopt;
    // The fixed increment takes as many bits as the largest value below the resolution needs.
    const int incrementBits = std::max(int(std::bit_width(std::max(*timeResolution, 1U) - 1)), 1);
    if (*fixedRate != 0 && !bits.skip(incrementBits)) return std::nullopt;
    const auto width = bits.skip(1) ? bits.read(13) : std::nullopt;
    const auto height = bits.skip(1) ? bits.read(13) : std::nullopt;
    if (!width || !height) return std::nullopt;
    return CodedPictureHeaders::Size{int(*width), int(*height)};
}

}  // namespace

std::optional<CodedPictureHeaders::Size> CodedPictureHeaders::pictureSize(ByteView coded) {
    std::optional<Size> size;
    for (std::size_t at = 0; at + 4 <= coded.size(); ++at) {
        if (!isStartCode(coded, at)) continue;
        const auto code = std::to_integer<std::uint8_t>(coded[at + 3]);
        if (code == kPictureCode && !size) return std::nullopt;
        if (code < kFirstLayerCode || code > kLastLayerCode) continue;
        const auto announced = readLayerHeader(coded.subspan(at + 4));
        if (!announced || (size && *size != *announced)) return std::nullopt;
        size = announced;
    }
    return size;
}

bool CodedPictureHeaders::isCodable(Size size) {
    return size.width > 0 && size.height > 0 && size.width % 2 == 0 && size.height % 2 == 0 &&
           size.width <= kMaxPictureWidth && size.height <= kMaxPictureHeight;
}

}  // namespace kro::client
