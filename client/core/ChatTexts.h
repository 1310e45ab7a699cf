#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kro::client {

// The texts of conversations: member lists, send times, header times, balloons.
class ChatTexts {
public:
    // The longest message the send box takes, in characters (an emoticon counts as one).
    static constexpr int kMaxSendLength = 1024;

    // A member-list payload: every id followed by CR LF. Reading skips empty lines.
    static QStringList memberLines(const QString& list);
    static QString memberListText(const QStringList& ids);

    // The members of a multi-user conversation as its receiver keeps them: the sender first, then
    // the received list without the receiver's own id (however often and in whatever case it appears).
    static QStringList multChatMembers(const QString& senderId, const QString& memberList,
                                       const QString& ownId);

    // A received send time, read as the wire writes it; a time that cannot be read is the local
    // time the message arrived.
    static QDateTime sendTimeOf(std::string_view wireTime, const QDateTime& receivedAt);
    static QString wireTime(const QDateTime& time);

    // Header lines: "03:04:05 PM" for a live message, "12-13-26 03:04:05 PM" for a stored one.
    static QString headerTime(const QDateTime& time);
    static QString offlineHeaderTime(const QDateTime& time);

    // A font colour as messages carry it (a colour name or "$" and hex digits) and its value 0x00BBGGRR.
    static QString colourText(std::uint32_t value);
    static std::optional<std::uint32_t> colourValue(const QString& text);

    // What the tray balloon shows of a received message: its first ten characters.
    static QString balloonText(const QString& text);
};

}  // namespace kro::client
