/*
 * Test helpers that turn spaced hex text into a Buffer, print bytes back as spaced upper-case hex,
 * and join byte views into one buffer.
 */
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"

namespace kro::test {

// "06 73 74" -> bytes; blanks are ignored.
inline Buffer hexBytes(std::string_view hex) {
    Buffer bytes;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    // Digits are taken two at a time, so a trailing single digit is dropped. A pair that starts
    // with a non-hex character makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::byte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string hexOf(ByteView bytes) {
    std::string text;
    char part[4];
    for (std::byte b : bytes) {
        // The four-byte buffer holds a space, two digits and the terminating NUL. The space is
        // written only before the second and later bytes, so the output reads back unchanged
        // through hexBytes.
        std::snprintf(part, sizeof part, text.empty() ? "%02X" : " %02X", std::to_integer<unsigned>(b));
        text += part;
    }
    return text;
}

inline Buffer concat(std::initializer_list<ByteView> parts) {
    Buffer all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace kro::test
