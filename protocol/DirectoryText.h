#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/UserDetails.h"

namespace kro {

// One line of the user directory that travels in "suclog": 19 TAB-separated fields.
struct DirectoryEntry {
    std::string userId;
    std::string displayName;
    std::string deptId;
    std::string deptName;
    std::string disabled;
    UserDetails details;
    bool operator==(const DirectoryEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const DirectoryEntry& entry);

inline constexpr std::size_t kDirectoryFieldCount = 19;

// One line of the online list: a connection's user id and status word.
struct OnlineEntry {
    std::string userId;
    std::string status;
    bool operator==(const OnlineEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const OnlineEntry& entry);

// A value holding TAB, CR or LF would break its line: each becomes a blank.
std::string cleanFieldValue(std::string_view value);

void appendDirectoryLine(std::string& text, const DirectoryEntry& entry);
std::string buildDirectoryText(std::span<const DirectoryEntry> entries);
// Lines with fewer than 19 fields are skipped; the last field runs to the end of its line.
std::vector<DirectoryEntry> parseDirectoryText(std::string_view text);

void appendOnlineLine(std::string& text, const OnlineEntry& entry);
void appendOnlineLine(std::string& text, std::string_view userId, std::string_view status);
std::string buildOnlineText(std::span<const OnlineEntry> entries);
// Lines without a TAB are skipped.
std::vector<OnlineEntry> parseOnlineText(std::string_view text);

}  // namespace kro
