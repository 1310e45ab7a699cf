#include "ui/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QVariantMap>

#include <utility>

namespace kro {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kAppName = QStringLiteral("KRO");

QDBusMessage serviceCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

// A service with body markup reads "<", ">" and "&" as markup; the texts here are plain.
QString escapedForMarkup(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent) {}

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

void DesktopNotifications::show(const QString& summary, const QString& body, const QString& icon,
                                Urgency urgency, std::chrono::milliseconds shownFor) {
    if (!m_bus.isConnected()) return drop(QStringLiteral("no session bus"));
    // The summary is the notice's title line; a notice of one line (a balloon without a title)
    // is all summary.
    const Notice notice = summary.isEmpty() ? Notice{body, QString(), icon, urgency, shownFor}
                                            : Notice{summary, body, icon, urgency, shownFor};
    if (m_bodyMarkup) return send(notice);
    m_waiting = notice;
    if (!m_asking) askCapabilities();
}

void DesktopNotifications::askCapabilities() {
    m_asking = true;
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(serviceCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifications::capabilitiesAnswered);
}

void DesktopNotifications::capabilitiesAnswered(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    m_asking = false;
    const QDBusPendingReply<QStringList> reply = *watcher;
    // Without an answer the capabilities stay unknown: a service that starts later is asked again.
    if (reply.isError()) return drop(reply.error().message());
    m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    if (m_waiting) send(*std::exchange(m_waiting, std::nullopt));
}

void DesktopNotifications::send(const Notice& notice) {
    QDBusMessage message = serviceCall(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgency))}};
    message << kAppName << m_shownId << notice.icon << notice.summary
            << (*m_bodyMarkup ? escapedForMarkup(notice.body) : notice.body) << QStringList() << hints
            << int(notice.shownFor.count());
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifications::sent);
}

void DesktopNotifications::sent(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<quint32> reply = *watcher;
    if (reply.isError()) {
        // The service went away; the one that comes next is asked afresh and knows no earlier notice.
        m_bodyMarkup.reset();
        m_shownId = 0;
        return drop(reply.error().message());
    }
    m_shownId = reply.value();
    m_dropping = false;
}

void DesktopNotifications::drop(const QString& reason) {
    m_waiting.reset();
    // Logged once while the service stays away, not for every notice.
    if (!std::exchange(m_dropping, true)) qWarning() << "desktop notifications are not shown:" << reason;
    Q_EMIT noticeDropped(reason);
}

}  // namespace kro
