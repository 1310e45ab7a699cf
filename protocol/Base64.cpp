/*
 * Base64 over a single alphabet. encodeBase64 packs each three bytes into four six-bit characters
 * and pads a short tail with "=". decodeBase64 looks characters up in a 256-entry table built at
 * compile time from the same alphabet, so both directions always agree.
 */
#include "protocol/Base64.h"

#include <array>
#include <cstdint>

namespace kro {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotBase64 = -1;

// Every byte not in the alphabet maps to -1, including "=", so the decoder must remove padding
// before any lookup.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(kNotBase64);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

std::int8_t sextet(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

}  // namespace

std::string encodeBase64(ByteView bytes) {
    std::string text;
    // Four characters per started group of three bytes; for example, 5 bytes reserve 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = std::to_integer<std::uint32_t>(bytes[i]) << 16 |
                                    std::to_integer<std::uint32_t>(bytes[i + 1]) << 8 |
                                    std::to_integer<std::uint32_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=". For example, the single byte "M" encodes as "TQ==".
    if (rest > 0) {
        std::uint32_t group = std::to_integer<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2) group |= std::to_integer<std::uint32_t>(bytes[i + 1]) << 8;
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

Base64Error decodeBase64(std::string_view text, Buffer& out) {
    // On an error, out keeps the bytes of the groups decoded before the bad one.
    out.clear();
    if (text.size() % 4 != 0) return Base64Error::IncompleteGroup;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool lastGroup = at + 4 == text.size();
        const char c2 = text[at + 2];
        const char c3 = text[at + 3];
        // Padding counts only from the end of the group. In "ab=c" the "=" is not counted, and its
        // later lookup fails as InvalidCharacter.
        const std::size_t padding = (c3 == '=') + (c3 == '=' && c2 == '=');
        if (padding > 0 && !lastGroup) return Base64Error::InvalidCharacter;
        std::uint32_t group = 0;
        // Padded positions are skipped and their bits stay zero, so "TQ==" yields the single byte
        // 0x4D.
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const std::int8_t value = sextet(text[at + k]);
            if (value == kNotBase64) return Base64Error::InvalidCharacter;
            group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
        }
        out.push_back(static_cast<std::byte>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::byte>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::byte>(group));
    }
    return Base64Error::None;
}

}  // namespace kro
