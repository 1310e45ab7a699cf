/*
 * Splits a member list into user ids and builds one from ids, ending each id with CR LF.
 */
#include "protocol/MemberList.h"

namespace kro {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::vector<std::string> memberLines(std::string_view list) {
    std::vector<std::string> lines;
    while (!list.empty()) {
        const auto end = list.find(kLineEnd);
        const auto line = list.substr(0, end);
        // Empty lines are skipped, so "a\r\n\r\nb" gives a and b; a lone LF stays inside an id.
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + kLineEnd.size());
    }
    return lines;
}

std::string memberListText(std::span<const std::string> ids) {
    std::string list;
    for (const auto& id : ids) {
        // Ids are written as given, so an id holding CR LF would read back as two ids.
        list += id;
        list += kLineEnd;
    }
    return list;
}

}  // namespace kro
