/*
 * Converts conversation texts between Qt types and the protocol's std::string helpers: member
 * lists, wire send times, header times, colours and balloon snippets. Every function is stateless,
 * and each wire format is defined by the protocol functions called here.
 */
#include "client/core/ChatTexts.h"

#include <QLocale>

#include "protocol/MemberList.h"
#include "protocol/WireTexts.h"

namespace kro::client {
namespace {

// English AM/PM whatever the desktop's language, as the headers have always read.
QString formatted(const QDateTime& time, const QString& format) { return QLocale::c().toString(time, format); }

}  // namespace

QStringList ChatTexts::memberLines(const QString& list) {
    QStringList ids;
    // Reading skips empty lines, so a list ending in CR LF gives no trailing empty id.
    for (const std::string& id : kro::memberLines(list.toStdString())) ids << QString::fromStdString(id);
    return ids;
}

QString ChatTexts::memberListText(const QStringList& ids) {
    std::vector<std::string> lines;
    for (const QString& id : ids) lines.push_back(id.toStdString());
    return QString::fromStdString(kro::memberListText(lines));
}

// Example: sender "Bob", list "alice\r\nbob\r\nME\r\n", own id "me" gives ["Bob","alice"]. "bob"
// is already present ignoring case, and "ME" is the receiver.
QStringList ChatTexts::multChatMembers(const QString& senderId, const QString& memberList, const QString& ownId) {
    QStringList members{senderId};
    for (const QString& id : memberLines(memberList)) {
        if (id.compare(ownId, Qt::CaseInsensitive) != 0 && !members.contains(id, Qt::CaseInsensitive)) members << id;
    }
    return members;
}

QDateTime ChatTexts::sendTimeOf(std::string_view wireTime, const QDateTime& receivedAt) {
    const auto fields = parseDateTime(wireTime);
    // An unparsable text yields no fields, so the message keeps its arrival time.
    if (!fields) return receivedAt;
    const QDateTime time(QDate(fields->year, fields->month, fields->day),
                         QTime(fields->hour, fields->minute, fields->second));
    // Fields that parse but name no real date or time, such as month 13, make an invalid QDateTime
    // and also fall back.
    return time.isValid() ? time : receivedAt;
}

QString ChatTexts::wireTime(const QDateTime& time) {
    const QDate day = time.date();
    const QTime clock = time.time();
    return QString::fromStdString(
        formatDateTime({day.year(), day.month(), day.day(), clock.hour(), clock.minute(), clock.second()}));
}

QString ChatTexts::headerTime(const QDateTime& time) { return formatted(time, QStringLiteral("hh:mm:ss AP")); }

QString ChatTexts::offlineHeaderTime(const QDateTime& time) { return formatted(time, QStringLiteral("MM-dd-yy hh:mm:ss AP")); }

QString ChatTexts::colourText(std::uint32_t value) { return QString::fromStdString(colorToText(value)); }

std::optional<std::uint32_t> ChatTexts::colourValue(const QString& text) { return colorFromText(text.toStdString()); }

// The dots are appended even to short texts: "hi" gives "hi......".
QString ChatTexts::balloonText(const QString& text) { return text.left(10) + QStringLiteral("......"); }

}  // namespace kro::client
