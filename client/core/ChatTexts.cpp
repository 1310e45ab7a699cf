#include "client/core/ChatTexts.h"

#include <QLocale>

#include "protocol/WireTexts.h"

namespace kro::client {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// English AM/PM whatever the desktop's language, as the headers have always read.
QString formatted(const QDateTime& time, const QString& format) { return QLocale::c().toString(time, format); }

}  // namespace

QStringList ChatTexts::memberLines(const QString& list) {
    QStringList ids;
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        const QString id = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

QString ChatTexts::memberListText(const QStringList& ids) {
    QString list;
    for (const QString& id : ids) list += id + kLineEnd;
    return list;
}

QStringList ChatTexts::multChatMembers(const QString& senderId, const QString& memberList, const QString& ownId) {
    QStringList members{senderId};
    for (const QString& id : memberLines(memberList)) {
        if (id.compare(ownId, Qt::CaseInsensitive) != 0 && !members.contains(id, Qt::CaseInsensitive)) members << id;
    }
    return members;
}

QDateTime ChatTexts::sendTimeOf(std::string_view wireTime, const QDateTime& receivedAt) {
    const auto fields = parseDateTime(wireTime);
    if (!fields) return receivedAt;
    const QDateTime time(QDate(fields->year, fields->month, fields->day),
                         QTime(fields->hour, fields->minute, fields->second));
    return time.isValid() ? time : receivedAt;
}

QString ChatTexts::wireTime(const QDateTime& time) { return formatted(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString ChatTexts::headerTime(const QDateTime& time) { return formatted(time, QStringLiteral("hh:mm:ss AP")); }

QString ChatTexts::offlineHeaderTime(const QDateTime& time) { return formatted(time, QStringLiteral("MM-dd-yy hh:mm:ss AP")); }

QString ChatTexts::balloonText(const QString& text) { return text.left(10) + QStringLiteral("......"); }

}  // namespace kro::client
