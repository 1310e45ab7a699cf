#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Vocabulary.h"

namespace kro {

// Colour text: a colour value 0x00BBGGRR as a colour name, or "$" and 8 upper-case hex digits.
std::string colorToText(std::uint32_t color);
// Accepts names (any case), "$" with 1 to 8 hex digits, and decimal numbers.
std::optional<std::uint32_t> colorFromText(std::string_view text);

// Date-time text on the wire: yyyy-MM-dd HH:mm:ss, 19 characters, in the sender's local time.
struct DateTimeFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTimeFields&) const = default;
};
std::ostream& operator<<(std::ostream& out, const DateTimeFields& time);
inline constexpr std::size_t kDateTimeTextLength = 19;
std::string formatDateTime(const DateTimeFields& time);
std::optional<DateTimeFields> parseDateTime(std::string_view text);
std::string currentDateTimeText();

// GUID text: 38 characters, braces, 8-4-4-4-12 upper-case hex digits.
inline constexpr std::size_t kGuidTextLength = 38;
std::string newGuidText();
bool isGuidText(std::string_view text);


// AddressList: "ip:port;" for every local IPv4 address, the last entry too.
struct UdpAddress {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const UdpAddress&) const = default;
};
std::ostream& operator<<(std::ostream& out, const UdpAddress& address);
std::string buildAddressList(std::span<const std::string> ips, std::uint16_t port);
// Entries without a usable port are skipped.
std::vector<UdpAddress> parseAddressList(std::string_view text);
// A port written in digits, as address fields and lists carry it; nothing for 0 or anything else.
std::optional<std::uint16_t> parsePort(std::string_view digits);

}  // namespace kro
