/*
 * Runs org.freedesktop.Notifications on a session-bus connection of its own, opened under a fixed
 * connection name, and keeps each Notify call in the public notices list for the test to read. The
 * constructor only connects. start must then claim the name and export the slots. The destructor
 * undoes both and drops the named connection. Notify hands out ids counting up from 41 unless the
 * caller names one to replace.
 */
#include "NotificationService.h"

namespace kro::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kConnectionName = QStringLiteral("test notification service");

}  // namespace

NotificationService::NotificationService(QStringList capabilities)
    : m_capabilities(std::move(capabilities)),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {}

NotificationService::~NotificationService() {
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    m_connection.unregisterService(kService);
    // Disconnecting by the same name that connectToBus used releases the connection the
    // constructor opened.
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool NotificationService::start() {
    // The && chain stops early: no name is claimed on a dead connection, and nothing is exported
    // when the name is taken.
    return m_connection.isConnected() && m_connection.registerService(kService) &&
           m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                       QDBusConnection::ExportAllSlots);
}

QStringList NotificationService::summaries() const {
    QStringList all;
    for (const ReceivedNotice& notice : notices) all << notice.summary;
    return all;
}

QStringList NotificationService::GetCapabilities() {
    return m_capabilities;
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                 const QString& summary, const QString& body, const QStringList& actions,
                                 const QVariantMap& hints, int expireTimeout) {
    notices.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // A nonzero replacesId is echoed back. Otherwise the counter, starting at 40, yields 41, 42
    // and so on. Replacing calls are still appended to notices, not merged.
    return replacesId != 0 ? replacesId : ++m_lastId;
}

// Qt D-Bus sends the non-const reference parameters back as extra reply values after the returned
// name.
QString NotificationService::GetServerInformation(QString& vendor, QString& version, QString& interfaceVersion) {
    vendor = QStringLiteral("KRO tests");
    version = QStringLiteral("1");
    interfaceVersion = QStringLiteral("1.2");
    return QStringLiteral("test notification service");
}

}  // namespace kro::test
