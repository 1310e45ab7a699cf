#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace kro::test {

// One Notify call as the service received it.
struct ReceivedNotice {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A desktop notification service for tests: org.freedesktop.Notifications on a connection of its
// own to the session bus (the test's private bus), recording what it is sent.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationService(QStringList capabilities);
    ~NotificationService() override;
    // Takes the service name; false when the bus is missing or the name is taken.
    bool start();

    std::vector<ReceivedNotice> notices;
    QStringList summaries() const;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QString GetServerInformation(QString& vendor, QString& version, QString& interfaceVersion);

private:
    QStringList m_capabilities;
    QDBusConnection m_connection;
    uint m_lastId = 40;
};

}  // namespace kro::test
