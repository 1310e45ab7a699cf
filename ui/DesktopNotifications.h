#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QDBusPendingCallWatcher;

namespace kro {

// Notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), for desktops without a tray. Like a tray balloon, a notice replaces the one
// before it. Nothing waits for the service: calls are asynchronous, and without a bus or a
// service a notice is dropped with a reason.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // The values of the service's "urgency" hint.
    enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

    explicit DesktopNotifications(QObject* parent = nullptr);
    DesktopNotifications(const QDBusConnection& bus, QObject* parent);

    // summary and body are plain text; icon is a name of the desktop's icon theme (or empty).
    void show(const QString& summary, const QString& body, const QString& icon, Urgency urgency,
              std::chrono::milliseconds shownFor);
    // The service's id of the notice on screen, which the next one replaces; 0 before the first.
    quint32 shownId() const { return m_shownId; }

Q_SIGNALS:
    // A notice the desktop could not show: no session bus or no notification service.
    void noticeDropped(const QString& reason);

private:
    struct Notice {
        QString summary;
        QString body;
        QString icon;
        Urgency urgency;
        std::chrono::milliseconds shownFor;
    };

    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher* watcher);
    void send(const Notice& notice);
    void sent(QDBusPendingCallWatcher* watcher);
    void drop(const QString& reason);

    QDBusConnection m_bus;
    // Whether the service reads markup in a body; unknown until it has said so.
    std::optional<bool> m_bodyMarkup;
    bool m_asking = false;
    // Only the newest notice waits for the answer: it would replace the older ones anyway.
    std::optional<Notice> m_waiting;
    // The notice on screen, which the next one replaces.
    quint32 m_shownId = 0;
    bool m_dropping = false;
};

}  // namespace kro
