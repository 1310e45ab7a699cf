#pragma once

#include <string_view>

namespace kro::server {

// The server's own texts that travel to clients or into the service log (English column).
inline constexpr std::string_view kNewSignIn = "New sign in";
inline constexpr std::string_view kRepeatLogin =
    "You have been signed out because you sign in at another location.";
inline constexpr std::string_view kDisconnectedByServer = "You are disconnected by server.";
inline constexpr std::string_view kSignInSuffix = " sign in.";
inline constexpr std::string_view kSignOutSuffix = " sign out.";
inline constexpr std::string_view kServerStarted = " Server started.";
inline constexpr std::string_view kServerStopped = " Server stoped";

}  // namespace kro::server
