#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"

namespace kro {

// Field codecs of the packed little-endian records. Every function takes the whole record and
// the field's offset; callers check the record's size once before reading or writing fields.

// text N: at most N-1 characters and a NUL; a reader stops at the first NUL or after N bytes.
std::string readText(ByteView record, std::size_t offset, std::size_t width);
// Writes at most width-1 bytes, cut at a character boundary of the wire code page, and zeros
// after them up to the end of the field.
void writeText(MutableBytes record, std::size_t offset, std::size_t width, std::string_view text);

// short string N: a length byte and up to N-1 characters. A length byte beyond the field is
// read as the field's width.
std::string readShortString(ByteView record, std::size_t offset, std::size_t width);
void writeShortString(MutableBytes record, std::size_t offset, std::size_t width, std::string_view text);

std::uint16_t readWord(ByteView record, std::size_t offset);
void writeWord(MutableBytes record, std::size_t offset, std::uint16_t value);

std::int32_t readInteger(ByteView record, std::size_t offset);
void writeInteger(MutableBytes record, std::size_t offset, std::int32_t value);

std::uint8_t readByte(ByteView record, std::size_t offset);
void writeByte(MutableBytes record, std::size_t offset, std::uint8_t value);

// Boolean: 0 false, anything else true; writers write 1.
inline bool readBool(ByteView record, std::size_t offset) { return readByte(record, offset) != 0; }
inline void writeBool(MutableBytes record, std::size_t offset, bool value) {
    writeByte(record, offset, value ? 1 : 0);
}

// The text as it will arrive: cut like writeText cuts it for a field of this width.
std::string fitText(std::string_view text, std::size_t width);

}  // namespace kro
