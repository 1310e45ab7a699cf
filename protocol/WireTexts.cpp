/*
 * Reads and writes the fixed text forms the protocol carries: colours, date-times, GUIDs, rights
 * strings and UDP address lists. Colours are looked up in a name table searched in order, so
 * writing uses the first name listed for a value and reading matches any case. Other colour values
 * fall back to "$" hex or decimal. Numeric fields share parseNumber, and bad input gives an empty
 * optional or false rather than an exception.
 */
#include "protocol/WireTexts.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace kro {
namespace {

struct NamedColor {
    std::string_view name;
    std::uint32_t value;
};

constexpr std::uint32_t kSystemColor = 0xFF000000;

// Plain colours first: when a value has two names, the first one is written.
constexpr std::array<NamedColor, 51> kNamedColors = {{
    {"clBlack", 0x000000},         {"clMaroon", 0x000080},
    {"clGreen", 0x008000},         {"clOlive", 0x008080},
    {"clNavy", 0x800000},          {"clPurple", 0x800080},
    {"clTeal", 0x808000},          {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},        {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},          {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},          {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},          {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},         {"clMedGray", 0xA4A0A0},
    {"clDefault", 0x20000000},
    // The desktop's system colours: 0xFF000000 plus the system colour index.
    {"clScrollBar", kSystemColor + 0},
    {"clBackground", kSystemColor + 1},
    {"clActiveCaption", kSystemColor + 2},
    {"clInactiveCaption", kSystemColor + 3},
    {"clMenu", kSystemColor + 4},
    {"clWindow", kSystemColor + 5},
    {"clWindowFrame", kSystemColor + 6},
    {"clMenuText", kSystemColor + 7},
    {"clWindowText", kSystemColor + 8},
    {"clCaptionText", kSystemColor + 9},
    {"clActiveBorder", kSystemColor + 10},
    {"clInactiveBorder", kSystemColor + 11},
    {"clAppWorkSpace", kSystemColor + 12},
    {"clHighlight", kSystemColor + 13},
    {"clHighlightText", kSystemColor + 14},
    {"clBtnFace", kSystemColor + 15},
    {"clBtnShadow", kSystemColor + 16},
    {"clGrayText", kSystemColor + 17},
    {"clBtnText", kSystemColor + 18},
    {"clInactiveCaptionText", kSystemColor + 19},
    {"clBtnHighlight", kSystemColor + 20},
    {"cl3DDkShadow", kSystemColor + 21},
    {"cl3DLight", kSystemColor + 22},
    {"clInfoText", kSystemColor + 23},
    {"clInfoBk", kSystemColor + 24},
    {"clHotLight", kSystemColor + 26},
    {"clGradientActiveCaption", kSystemColor + 27},
    {"clGradientInactiveCaption", kSystemColor + 28},
    {"clMenuHighlight", kSystemColor + 29},
    {"clMenuBar", kSystemColor + 30},
}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Each byte goes through unsigned char because std::tolower is undefined for negative
        // values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

template <typename T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be consumed and the value must fit T. For uint16_t, "65536" and "80x"
    // both give nothing, and std::from_chars takes no leading '+' or whitespace.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Lower-case letters are refused, so a lower-case GUID fails isGuidText.
bool isHexDigitUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int daysInMonth(int year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Uses the Gregorian rule: a year divisible by 100 but not by 400 has a 28-day February, and a
    // year divisible by 400 has 29. The month must already be 1 to 12, which parseDateTime checks
    // before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    const auto part = text.substr(at, count);
    for (char c : part) {
        // Only ASCII digits pass, so a sign that std::from_chars would accept for int, as in "-1",
        // is refused.
        if (c < '0' || c > '9') return std::nullopt;
    }
    return parseNumber<int>(part);
}

}  // namespace

std::string colorToText(std::uint32_t color) {
    for (const auto& named : kNamedColors) {
        if (named.value == color) return std::string(named.name);
    }
    char text[10];
    std::snprintf(text, sizeof text, "$%08X", color);
    return text;
}

std::optional<std::uint32_t> colorFromText(std::string_view text) {
    for (const auto& named : kNamedColors) {
        if (equalsIgnoringCase(named.name, text)) return named.value;
    }
    if (text.starts_with('$')) {
        const auto hex = text.substr(1);
        // More than 8 digits cannot fit 32 bits. A lone "$" leaves an empty text, which
        // parseNumber refuses, and from_chars also accepts lower-case hex here.
        if (hex.size() > 8) return std::nullopt;
        return parseNumber<std::uint32_t>(hex, 16);
    }
    // Negative decimals wrap into the top of the range, so "-16777201" becomes 0xFF00000F, which
    // is clBtnFace.
    if (const auto value = parseNumber<std::int64_t>(text); value && *value >= INT32_MIN && *value <= UINT32_MAX) {
        return static_cast<std::uint32_t>(*value);
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const DateTimeFields& time) { return out << formatDateTime(time); }

std::string formatDateTime(const DateTimeFields& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

std::optional<DateTimeFields> parseDateTime(std::string_view text) {
    // The separators are checked at fixed positions before any digit is read, so digitsAt always
    // reads inside the 19 characters.
    if (text.size() != kDateTimeTextLength || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Day 30 of month 2 is always refused, and day 29 of month 2 is accepted only in a leap year.
    // Seconds stop at 59, so a leap second 60 is refused.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return DateTimeFields{*year, *month, *day, *hour, *minute, *second};
}

std::string currentDateTimeText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, which is why the offsets are added.
    localtime_r(&now, &local);
    return formatDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec});
}

std::string newGuidText() {
    // Each thread has its own generator, seeded once from std::random_device, so no lock is
    // needed.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    // Version 4, variant 1: a random GUID as the desktop makes them.
    const std::uint64_t versioned = (high & ~0xF000ULL) | 0x4000ULL;
    // Bits 12 to 15 of the high half, which become the first digit of the third group, are set to
    // 4. Here the top two bits of the low half become binary 10, so the fourth group starts with
    // 8, 9, A or B.
    const std::uint64_t variant = (low & ~(0xC0ULL << 56)) | (0x80ULL << 56);
    char text[40];
    // The high half gives the 8-4-4 digit groups, and the low half gives its top 16 bits and then
    // its remaining 48. The 38 characters plus the terminator fit in 40 bytes.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(versioned >> 32),
                  static_cast<unsigned>((versioned >> 16) & 0xFFFF), static_cast<unsigned>(versioned & 0xFFFF),
                  static_cast<unsigned>(variant >> 48), static_cast<unsigned long long>(variant & 0xFFFFFFFFFFFFULL));
    return text;
}

bool isGuidText(std::string_view text) {
    if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < kGuidTextLength - 1; ++i) {
        // Positions count the opening brace, so the hyphens follow 8, 4, 4 and 4 digits at
        // positions 9, 14, 19 and 24.
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != '-' : !isHexDigitUpper(text[i])) return false;
    }
    return true;
}

bool hasRight(std::string_view rights, Right right) {
    const auto position = static_cast<std::size_t>(right);
    // Right::Video is 3, so it reads rights[2]. "110" grants Voice and SendFile but not Video, and
    // a text shorter than the position grants nothing.
    return rights.size() >= position && rights[position - 1] == '1';
}

bool isValidRightsText(std::string_view rights) {
    // Empty text passes, as does any run of up to 9 zeros and ones.
    return rights.size() <= kMaxRightsLength && rights.find_first_not_of("01") == std::string_view::npos;
}

std::ostream& operator<<(std::ostream& out, const UdpAddress& address) {
    return out << address.host << ':' << address.port;
}

std::string buildAddressList(std::span<const std::string> ips, std::uint16_t port) {
    std::string text;
    const std::string portText = std::to_string(port);
    // With ips "a" and "b" and port 5000, this gives "a:5000;b:5000;".
    for (const auto& ip : ips) text.append(ip).append(":").append(portText).append(";");
    return text;
}

std::vector<UdpAddress> parseAddressList(std::string_view text) {
    std::vector<UdpAddress> addresses;
    // Only entries closed by ';' are read. "h:80;x;h2:0;rest" yields just h:80, since x has no
    // colon, port 0 is refused and rest has no closing ';'.
    for (auto end = text.find(';'); end != std::string_view::npos; end = text.find(';')) {
        const auto entry = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos) continue;
        const auto port = parsePort(entry.substr(colon + 1));
        if (!port) continue;
        addresses.push_back({std::string(entry.substr(0, colon)), *port});
    }
    return addresses;
}

std::optional<std::uint16_t> parsePort(std::string_view digits) {
    const auto port = parseNumber<std::uint16_t>(digits);
    // Port 0 is refused here, and from_chars already refused anything above 65535 as out of range.
    if (!port || *port == 0) return std::nullopt;
    return port;
}

}  // namespace kro
