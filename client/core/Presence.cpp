/*
 * Turns status words into what the user interface shows: whether a user counts as reachable,
 * whether another user's status change is worth a sign-in or sign-out notice, a user node's
 * caption and picture, and the order of nodes. Every function is stateless and compares status
 * words by exact, case-sensitive match through isOneOf.
 */
#include "client/core/Presence.h"

#include "protocol/SessionRecords.h"

namespace kro::client {
namespace {

// A plain linear search with exact byte comparison; an empty list gives false.
bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    for (const auto candidate : words) {
        if (word == candidate) return true;
    }
    return false;
}

}  // namespace

bool isOnlineStatus(std::string_view status) {
    return isOneOf(status, {kStatusOnline, kStatusAway, kStatusBusy, kStatusNA});
}

PresenceNotice presenceNotice(std::string_view before, std::string_view after) {
    // Example: "Away" to "Online" is SignedIn through cameOnline, and "Offline" to "Busy" through
    // cameBack, but "Away" to "Busy" is neither and gives None.
    const bool cameOnline = after == kStatusOnline && before != kStatusOnline;
    const bool cameBack = isOneOf(after, {kStatusBusy, kStatusNA, kStatusAway}) &&
                          isOneOf(before, {kStatusInvisible, kStatusOffline});
    if (cameOnline || cameBack) return PresenceNotice::SignedIn;
    // SignedOut only when leaving a reachable status, so "Offline" to "Invisible" gives None.
    if (isOneOf(after, {kStatusOffline, kStatusInvisible}) && isOnlineStatus(before)) return PresenceNotice::SignedOut;
    return PresenceNotice::None;
}

QString userCaption(const QString& displayName, std::string_view status) {
    if (isOneOf(status, {kStatusOnline, kStatusInvisible, kStatusOffline})) return displayName;
    // No space before the bracket: "Ann" with "Busy" gives "Ann(Busy)"; an unknown status word is
    // bracketed the same way.
    return displayName + '(' + QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())) + ')';
}

QString statusPicture(const QString& gender, std::string_view status, bool own) {
    const QString person = gender.compare(QLatin1String("Female"), Qt::CaseInsensitive) == 0 ? QStringLiteral("girl32")
                                                                                               : QStringLiteral("man32");
    // "Offline" stays for every status not matched below, including another user's Invisible; for
    // example a female user who is Away gets ":/bmp/girl32Away.svg".
    QString suffix = QStringLiteral("Offline");
    if (status == kStatusOnline) {
        suffix.clear();
    } else if (status == kStatusBusy || status == kStatusAway) {
        suffix = QString::fromLatin1(status.data(), qsizetype(status.size()));
    } else if (isOnlineStatus(status)) {
        suffix = QStringLiteral("NA");
    } else if (own && status == kStatusInvisible) {
        suffix = QStringLiteral("IV");
    }
    return QStringLiteral(":/bmp/") + person + suffix + QStringLiteral(".svg");
}

int compareUsers(bool leftOnline, const QString& leftCaption, bool rightOnline, const QString& rightCaption) {
    // Reachability decides before the caption does, so an online user sorts ahead of any offline
    // one.
    if (leftOnline != rightOnline) return leftOnline ? -1 : 1;
    return QString::localeAwareCompare(leftCaption.toCaseFolded(), rightCaption.toCaseFolded());
}

}  // namespace kro::client
