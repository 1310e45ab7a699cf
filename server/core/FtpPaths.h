#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kro::server {

// Uploads in progress carry this prefix until they are complete; clients can never name them.
inline constexpr std::string_view kUploadPrefix = ".upload-";

// The file an FTP name stands for: a plain file name directly in the upload folder, given as
// "name" or "/name". Anything that could leave the folder or name a folder ("..", more path
// parts, a drive letter, control characters) is refused with the reason.
std::optional<std::filesystem::path> resolveUploadName(const std::filesystem::path& folder,
                                                       std::string_view ftpName, std::string* reason);

}  // namespace kro::server
