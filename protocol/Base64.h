#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"

namespace kro {

// RFC 4648 alphabet with "=" padding, one line.
std::string encodeBase64(ByteView bytes);

enum class Base64Error { None, InvalidCharacter, IncompleteGroup };

// Decodes whole groups of four characters. A character outside the alphabet, or "=" anywhere but
// at the end of the last group, is InvalidCharacter; a text that is not whole groups is
// IncompleteGroup.
Base64Error decodeBase64(std::string_view text, Buffer& out);

}  // namespace kro
