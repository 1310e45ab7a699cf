/*
 * Checks the texts both ways. Each parsed directory entry must rebuild into text that parses back
 * to exactly one entry. A parsed colour must survive colorToText. A parsed date-time must format
 * back to exactly the input text. The online and address lists are only parsed.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/DirectoryText.h"
#include "protocol/WireTexts.h"

// The texts that arrive inside messages: directory, online list, address list, colour and time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : kro::parseDirectoryText(text)) {
        if (kro::parseDirectoryText(kro::buildDirectoryText(std::span(&entry, 1))).size() != 1) __builtin_trap();
    }
    kro::parseOnlineText(text);
    kro::parseAddressList(text);
    if (const auto color = kro::colorFromText(text); color && kro::colorFromText(kro::colorToText(*color)) != color) {
        __builtin_trap();
    }
    if (const auto time = kro::parseDateTime(text); time && kro::formatDateTime(*time) != text) __builtin_trap();
    return 0;
}
