#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace kro::client {

// A picture in planar YUV 4:2:0: the luma plane at full size, then the two chroma planes (U, V)
// at half width and height, each row packed without padding.
class I420Picture {
public:
    I420Picture() = default;
    I420Picture(int width, int height);

    // Keeps the memory when the size stays, so a picture reused for every frame does not allocate.
    void resize(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int chromaWidth() const { return (m_width + 1) / 2; }
    int chromaHeight() const { return (m_height + 1) / 2; }
    bool isNull() const { return m_width == 0 || m_height == 0; }

    std::span<std::uint8_t> y() { return plane(0, lumaSize()); }
    std::span<std::uint8_t> u() { return plane(lumaSize(), chromaSize()); }
    std::span<std::uint8_t> v() { return plane(lumaSize() + chromaSize(), chromaSize()); }
    std::span<const std::uint8_t> y() const { return plane(0, lumaSize()); }
    std::span<const std::uint8_t> u() const { return plane(lumaSize(), chromaSize()); }
    std::span<const std::uint8_t> v() const { return plane(lumaSize() + chromaSize(), chromaSize()); }

    bool operator==(const I420Picture&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const I420Picture& picture);

private:
    std::size_t lumaSize() const { return std::size_t(m_width) * std::size_t(m_height); }
    std::size_t chromaSize() const { return std::size_t(chromaWidth()) * std::size_t(chromaHeight()); }
    std::span<std::uint8_t> plane(std::size_t offset, std::size_t size) {
        return {m_bytes.data() + offset, size};
    }
    std::span<const std::uint8_t> plane(std::size_t offset, std::size_t size) const {
        return {m_bytes.data() + offset, size};
    }

    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kro::client
