#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Bytes.h"

namespace kro::test {

// Writes stream header fields most significant bit first, as MPEG-4 streams hold them.
class BitWriter {
public:
    BitWriter& put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) m_bits.push_back(((value >> i) & 1U) != 0);
        return *this;
    }
    Buffer bytes() const {
        Buffer out((m_bits.size() + 7) / 8);
        for (std::size_t i = 0; i < m_bits.size(); ++i) {
            if (m_bits[i]) out[i / 8] |= std::byte(0x80 >> (i % 8));
        }
        return out;
    }

private:
    std::vector<bool> m_bits;
};

// The fields of a video object layer header that decide where its size stands.
struct LayerFields {
    bool identified = false;
    int aspectRatio = 1;  // 15: extended, with its own width and height
    bool controlParameters = false;
    bool vbvParameters = false;
    int shape = 0;  // 0: rectangular
    int timeResolution = 15;
    bool fixedRate = false;
    int width = 160;
    int height = 120;
};

// A layer header with its start code, followed by the rest of a typical header.
inline Buffer layerHeader(const LayerFields& f) {
    BitWriter w;
    w.put(0x00000120, 32).put(0, 1).put(1, 8).put(f.identified, 1);
    if (f.identified) w.put(2, 4).put(1, 3);
    w.put(std::uint32_t(f.aspectRatio), 4);
    if (f.aspectRatio == 15) w.put(12, 8).put(11, 8);
    w.put(f.controlParameters, 1);
    if (f.controlParameters) {
        w.put(1, 2).put(1, 1).put(f.vbvParameters, 1);
        if (f.vbvParameters)
            w.put(0x7fff, 15)
                .put(1, 1)
                .put(0x7fff, 15)
                .put(1, 1)
                .put(0x7fff, 15)
                .put(1, 1)
                .put(7, 3)
                .put(0x7ff, 11)
                .put(1, 1)
                .put(0x7fff, 15)
                .put(1, 1);
    }
    w.put(std::uint32_t(f.shape), 2)
        .put(1, 1)
        .put(std::uint32_t(f.timeResolution), 16)
        .put(1, 1)
        .put(f.fixedRate, 1);
    if (f.fixedRate) {
        int bits = 1;
        while ((1 << bits) < f.timeResolution) ++bits;
        w.put(1, bits);
    }
    w.put(1, 1).put(std::uint32_t(f.width), 13).put(1, 1).put(std::uint32_t(f.height), 13).put(1, 1);
    w.put(0, 1).put(1, 1).put(0, 2).put(0, 1).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 1);
    return w.bytes();
}

// The picture with the size in its layer header replaced: the size stands between markers,
// "1 width 1 height 1", which is found by its bits.
inline std::optional<Buffer> withAnnouncedSize(const Buffer& picture, int fromWidth, int fromHeight,
                                               int width, int height) {
    const auto pattern = [](int w, int h) {
        return (std::uint64_t(1) << 28) | (std::uint64_t(w) << 15) | (std::uint64_t(1) << 14) |
               (std::uint64_t(h) << 1) | 1;
    };
    const std::uint64_t from = pattern(fromWidth, fromHeight);
    const std::uint64_t to = pattern(width, height);
    const auto bit = [&](std::size_t i) { return (std::to_integer<int>(picture[i / 8]) >> (7 - i % 8)) & 1; };
    for (std::size_t start = 0; start + 29 <= std::min<std::size_t>(picture.size(), 64) * 8; ++start) {
        std::uint64_t window = 0;
        for (std::size_t i = 0; i < 29; ++i) window = (window << 1) | std::uint64_t(bit(start + i));
        if (window != from) continue;
        Buffer changed = picture;
        for (std::size_t i = 0; i < 29; ++i) {
            const auto mask = std::byte(0x80 >> ((start + i) % 8));
            if ((to >> (28 - i)) & 1)
                changed[(start + i) / 8] |= mask;
            else
                changed[(start + i) / 8] &= ~mask;
        }
        return changed;
    }
    return std::nullopt;
}

}  // namespace kro::test
