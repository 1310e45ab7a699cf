#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string_view>

namespace kro::ChatTexts {

// The longest message the send box takes, in characters (an emoticon counts as one).
inline constexpr int kMaxSendLength = 1024;

// A member-list payload: every id followed by CR LF. Reading skips empty lines.
QStringList memberLines(const QString& list);
QString memberListText(const QStringList& ids);

// The members of a multi-user conversation as its receiver keeps them: the sender first, then
// the received list without the receiver's own id (however often and in whatever case it appears).
QStringList multChatMembers(const QString& senderId, const QString& memberList, const QString& ownId);

// A received send time, read as the wire writes it; a time that cannot be read is the local
// time the message arrived.
QDateTime sendTimeOf(std::string_view wireTime, const QDateTime& receivedAt);
QString wireTime(const QDateTime& time);

// Header lines: "03:04:05 PM" for a live message, "12-13-26 03:04:05 PM" for a stored one.
QString headerTime(const QDateTime& time);
QString offlineHeaderTime(const QDateTime& time);

// What the tray balloon shows of a received message: its first ten characters.
QString balloonText(const QString& text);

}  // namespace kro::ChatTexts
