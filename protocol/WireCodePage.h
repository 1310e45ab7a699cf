#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kro {

// The 8-bit code page that both programs put on the wire. Only its character boundaries matter
// here: a text cut to fit a field must never end inside a character.
enum class CodePage {
    Utf8,
    SingleByte,  // windows-125x, ISO 8859-x and the like: every byte is a character
    Gbk,         // GBK and GB18030: lead byte 0x81..0xFE, two or (GB18030) four bytes
    Big5,        // lead byte 0x81..0xFE, two bytes
};

inline constexpr std::string_view kDefaultWireCodePageName = "UTF-8";

// Accepts the usual names ("UTF-8", "GBK", "CP936", "GB18030", "Big5", "CP950", "windows-1252",
// "ISO-8859-1", "latin1", ...), ignoring case. Empty for a name it does not know.
std::optional<CodePage> codePageFromName(std::string_view name);

// Set once at start from the setting, before any connection; read everywhere afterwards.
void setWireCodePage(CodePage page);
CodePage wireCodePage();

// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::size_t fitToCharBoundary(std::string_view text, std::size_t maxBytes, CodePage page);

}  // namespace kro
