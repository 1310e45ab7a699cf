#pragma once

#include <QString>

#include <string_view>

namespace kro::client {

// A status word counts as online when the user can be reached: "Online", "Away", "Busy", "N/A".
bool isOnlineStatus(std::string_view status);

// What a change of another user's status tells the user, judged against the status before it.
enum class PresenceNotice { None, SignedIn, SignedOut };
PresenceNotice presenceNotice(std::string_view before, std::string_view after);

// A user's caption in the trees: the name alone for "Online", "Invisible" and "Offline", else
// the name and the status in brackets.
QString userCaption(const QString& displayName, std::string_view status);

// The picture of a user in the trees (own: false) or of the own status (own: true). A user is
// female when the gender word is "Female"; every other word counts as male.
QString statusPicture(const QString& gender, std::string_view status, bool own);

// Sort order of user nodes: reachable users first, then captions without regard to case in the
// desktop's language. Negative, zero or positive like a comparison.
int compareUsers(bool leftOnline, const QString& leftCaption, bool rightOnline, const QString& rightCaption);

}  // namespace kro::client
