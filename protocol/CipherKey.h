#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kro {

using DesKey = std::array<std::uint8_t, 8>;

// Derives the 8-byte DES key of the text cipher from a pass phrase: the phrase is hashed into a
// 256-byte digest and a 128-bit key state, and the digest's first block is then enciphered by a
// small block cipher keyed by that state. Both programs must derive the same key.
DesKey deriveCipherKey(std::string_view passPhrase);

}  // namespace kro
