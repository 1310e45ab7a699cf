#pragma once

#include <cstddef>
#include <string_view>

namespace kro {

// Status words; compared case-sensitively everywhere. "Offline" is produced by the server only.
inline constexpr std::string_view kStatusOnline = "Online";
inline constexpr std::string_view kStatusBusy = "Busy";
inline constexpr std::string_view kStatusAway = "Away";
inline constexpr std::string_view kStatusNA = "N/A";
inline constexpr std::string_view kStatusInvisible = "Invisible";
inline constexpr std::string_view kStatusOffline = "Offline";

// Rights text: one "1"/"0" per right, 1-based positions.
enum class Right { Voice = 1, SendFile, Video, ScreenShot, Invite, Invisible, OwnDetails, Broadcast };
inline constexpr std::size_t kMaxRightsLength = 9;  // the sign-in answer's field holds 9
bool hasRight(std::string_view rights, Right right);
bool isValidRightsText(std::string_view rights);

}  // namespace kro
