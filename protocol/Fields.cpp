/*
 * Implements the field codecs of the packed little-endian records: NUL-ended text, short strings
 * with a length byte, Words, 32-bit integers, bytes and the bool built on them. Every codec
 * addresses its field by offset into the whole record. The text writers cut text with
 * fitToCharBoundary at width-1 bytes in the wire code page and zero the rest of the field.
 */
#include "protocol/Fields.h"

#include <algorithm>
#include <cstring>

#include "protocol/WireCodePage.h"

namespace kro {

std::string readText(ByteView record, std::size_t offset, std::size_t width) {
    const auto field = asText(record.subspan(offset, width));
    // Without a NUL, all width bytes are returned; for example, a 4-byte field holding "abcd"
    // reads as "abcd".
    return std::string(field.substr(0, field.find('\0')));
}

void writeText(MutableBytes record, std::size_t offset, std::size_t width, std::string_view text) {
    // Keeping to width-1 bytes always leaves at least one zero byte after the text, where a reader
    // stops.
    const std::size_t used = fitToCharBoundary(text, width - 1, wireCodePage());
    auto field = record.subspan(offset, width);
    std::memcpy(field.data(), text.data(), used);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(used), field.end(), std::byte{0});
}

std::string readShortString(ByteView record, std::size_t offset, std::size_t width) {
    // The length byte is clamped to width-1, so in an 8-byte field a length byte of 200 reads 7
    // characters.
    const std::size_t length = std::min<std::size_t>(readByte(record, offset), width - 1);
    return std::string(asText(record.subspan(offset + 1, length)));
}

void writeShortString(MutableBytes record, std::size_t offset, std::size_t width, std::string_view text) {
    const std::size_t used = fitToCharBoundary(text, width - 1, wireCodePage());
    auto field = record.subspan(offset, width);
    // The length byte holds the byte count actually written after cutting, so it matches the
    // characters stored.
    field[0] = static_cast<std::byte>(used);
    std::memcpy(field.data() + 1, text.data(), used);
    std::fill(field.begin() + 1 + static_cast<std::ptrdiff_t>(used), field.end(), std::byte{0});
}

std::uint16_t readWord(ByteView record, std::size_t offset) {
    // Low byte first, so bytes 0x34 0x12 read as 0x1234.
    return static_cast<std::uint16_t>(readByte(record, offset) | (readByte(record, offset + 1) << 8));
}

void writeWord(MutableBytes record, std::size_t offset, std::uint16_t value) {
    writeByte(record, offset, static_cast<std::uint8_t>(value & 0xFF));
    writeByte(record, offset + 1, static_cast<std::uint8_t>(value >> 8));
}

std::int32_t readInteger(ByteView record, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{readByte(record, offset + i)} << (8 * i);
    // The four bytes are assembled unsigned and then cast, so FF FF FF FF reads as -1.
    return static_cast<std::int32_t>(value);
}

void writeInteger(MutableBytes record, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) writeByte(record, offset + i, static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::uint8_t readByte(ByteView record, std::size_t offset) { return std::to_integer<std::uint8_t>(record[offset]); }

void writeByte(MutableBytes record, std::size_t offset, std::uint8_t value) {
    record[offset] = static_cast<std::byte>(value);
}

std::string fitText(std::string_view text, std::size_t width) {
    return std::string(text.substr(0, fitToCharBoundary(text, width - 1, wireCodePage())));
}

}  // namespace kro
