/*
 * Converts the user directory and the online list to and from their line text, and prints both
 * kinds of entry for tests. The kFields table of member pointers fixes the 19 columns in order, so
 * printing, building and parsing all walk the same list. Building cleans every value so that TAB,
 * CR and LF become blanks. Parsing splits on TAB and accepts CR LF or a lone LF as the line end,
 * so built text parses back to equal entries when no value held those characters.
 */
#include "protocol/DirectoryText.h"

#include <array>

#include "protocol/FieldPrinter.h"

namespace kro {
namespace {

// A field of a directory line: one of the entry's own, or one of its user details.
struct DirectoryField {
    // The helpers own() and detail() each set exactly one of these pointers, and of() chooses
    // between them by testing whether own is non-null.
    std::string DirectoryEntry::*own = nullptr;
    std::string UserDetails::*detail = nullptr;

    const std::string& of(const DirectoryEntry& entry) const {
        return own ? entry.*own : entry.details.*detail;
    }
    std::string& of(DirectoryEntry& entry) const { return own ? entry.*own : entry.details.*detail; }
};

constexpr DirectoryField own(std::string DirectoryEntry::*field) {
    return {field, nullptr};
}
constexpr DirectoryField detail(std::string UserDetails::*field) {
    return {nullptr, field};
}

// The fields of a directory line, in their order.
constexpr std::array<DirectoryField, kDirectoryFieldCount> kFields = {
    own(&DirectoryEntry::userId),   own(&DirectoryEntry::displayName), detail(&UserDetails::firstName),
    detail(&UserDetails::lastName), own(&DirectoryEntry::deptId),      own(&DirectoryEntry::deptName),
    detail(&UserDetails::gender),   detail(&UserDetails::jobTitle),    detail(&UserDetails::email),
    detail(&UserDetails::address),  detail(&UserDetails::postCode),    detail(&UserDetails::handSet),
    detail(&UserDetails::phone),    detail(&UserDetails::state),       detail(&UserDetails::city),
    detail(&UserDetails::birthday), detail(&UserDetails::remark),      own(&DirectoryEntry::disabled),
    detail(&UserDetails::fax),
};

constexpr std::string_view kLineEnd = "\r\n";

// Copies the value piece by piece and replaces each TAB, CR or LF with one blank. For example,
// "a\r\nb" becomes "a  b" with two blanks, because CR and LF are each replaced.
void appendClean(std::string& text, std::string_view value) {
    for (;;) {
        const auto special = value.find_first_of("\t\r\n");
        text.append(value.substr(0, special));
        if (special == std::string_view::npos) return;
        text += ' ';
        value.remove_prefix(special + 1);
    }
}

// Calls take(line) for every line, CR LF or a lone LF ending it; a last line without an end counts too.
template <typename Take>
void forEachLine(std::string_view text, Take take) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Only a CR right before the LF is dropped; a CR elsewhere stays in the line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Empty lines are skipped, including one that held only a CR.
        if (!line.empty()) take(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const DirectoryEntry& entry) {
    FieldPrinter print{out};
    // Fields are printed under their column numbers 1 to 19, because a directory line carries no
    // field names.
    for (std::size_t i = 0; i < kFields.size(); ++i) print(std::to_string(i + 1), kFields[i].of(entry));
    return out;
}

std::ostream& operator<<(std::ostream& out, const OnlineEntry& entry) {
    FieldPrinter{out}("userId", entry.userId)("status", entry.status);
    return out;
}

std::string cleanFieldValue(std::string_view value) {
    std::string clean;
    clean.reserve(value.size());
    appendClean(clean, value);
    return clean;
}

void appendDirectoryLine(std::string& text, const DirectoryEntry& entry) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        // A TAB goes between fields but not after the last one, so the parser's last field runs to
        // the end of the line.
        if (i > 0) text += '\t';
        appendClean(text, kFields[i].of(entry));
    }
    text += kLineEnd;
}

std::string buildDirectoryText(std::span<const DirectoryEntry> entries) {
    std::string text;
    for (const auto& entry : entries) appendDirectoryLine(text, entry);
    return text;
}

std::vector<DirectoryEntry> parseDirectoryText(std::string_view text) {
    std::vector<DirectoryEntry> entries;
    forEachLine(text, [&entries](std::string_view line) {
        DirectoryEntry entry;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            // The last field takes the rest of the line, so extra TABs in a line stay inside the
            // fax value.
            const bool last = i + 1 == kFields.size();
            const auto tab = last ? std::string_view::npos : line.find('\t');
            // Returning from the lambda before push_back drops the whole line: a line needs at
            // least 18 TABs to give an entry.
            if (!last && tab == std::string_view::npos) return;
            kFields[i].of(entry) = std::string(line.substr(0, tab));
            line.remove_prefix(last ? line.size() : tab + 1);
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

void appendOnlineLine(std::string& text, std::string_view userId, std::string_view status) {
    appendClean(text, userId);
    text += '\t';
    appendClean(text, status);
    text += kLineEnd;
}

void appendOnlineLine(std::string& text, const OnlineEntry& entry) {
    appendOnlineLine(text, entry.userId, entry.status);
}

std::string buildOnlineText(std::span<const OnlineEntry> entries) {
    std::string text;
    for (const auto& entry : entries) appendOnlineLine(text, entry);
    return text;
}

std::vector<OnlineEntry> parseOnlineText(std::string_view text) {
    std::vector<OnlineEntry> entries;
    forEachLine(text, [&entries](std::string_view line) {
        // Only the first TAB splits the line, so any later TABs stay in the status.
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) return;
        entries.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    });
    return entries;
}

}  // namespace kro
