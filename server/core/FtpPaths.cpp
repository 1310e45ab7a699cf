/*
 * Checks a client's FTP file name and maps it into the upload folder. isPlainFileName decides
 * whether the name is allowed, and refuse() records why it was not when the caller asks for a
 * reason.
 */
#include "server/core/FtpPaths.h"

#include <algorithm>

namespace kro::server {
namespace {

constexpr std::size_t kMaxNameLength = 255;

// reason may be null; in that case the false result is the only sign of a refusal.
bool refuse(std::string* reason, const char* why) {
    if (reason) *reason = why;
    return false;
}

bool isPlainFileName(std::string_view name, std::string* reason) {
    if (name.empty()) return refuse(reason, "a file name is needed");
    if (name.size() > kMaxNameLength) return refuse(reason, "the file name is too long");
    if (name == "." || name == "..") return refuse(reason, "that name is not a file");
    const bool controls =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (controls) return refuse(reason, "the file name holds control characters");
    if (name.find_first_of("/\\:") != std::string_view::npos)
        return refuse(reason, "only plain file names are allowed");
    // Names starting with kUploadPrefix belong to uploads that are still in progress.
    if (name.starts_with(kUploadPrefix)) return refuse(reason, "that name is reserved");
    return true;
}

}  // namespace

std::optional<std::filesystem::path> resolveUploadName(const std::filesystem::path& folder,
                                                       std::string_view ftpName, std::string* reason) {
    // Only one leading slash is removed: "/report.txt" is accepted, while "//report.txt" keeps a
    // slash and is refused.
    if (ftpName.starts_with('/')) ftpName.remove_prefix(1);
    if (!isPlainFileName(ftpName, reason)) return std::nullopt;
    return folder / std::filesystem::path(std::string(ftpName));
}

}  // namespace kro::server
