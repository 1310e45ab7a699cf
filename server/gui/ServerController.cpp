/*
 * Wraps KroServer for the window. open reads config.ini and then opens the store, while start and
 * stop drive the core and announce the running state. The SessionObserver callbacks, which the
 * core calls on its own threads, are posted again as queued signals on this object's thread. Each
 * callback copies its data into the lambda, so the caller's data may change as soon as the call
 * returns.
 */
#include "server/gui/ServerController.h"

#include <QMetaObject>

namespace kro::server {

ServerController::ServerController(const QString& dataDir, QObject* parent)
    : QObject(parent), m_dataDir(dataDir), m_server(dataDir, *this) {
    // Registration lets ConnectionRow values be carried by queued signal connections.
    qRegisterMetaType<ConnectionRow>();
}

ServerController::~ServerController() { m_server.stop(); }

bool ServerController::open(QString* error) {
    const auto config = ServerConfig::read(m_dataDir, error);
    // When reading the settings fails, the store is never opened.
    return config && m_server.open(*config, error);
}

bool ServerController::start(const ServerConfig& config, QString* error) {
    const bool started = m_server.start(config, error);
    // The signal reports the core's state after the attempt, whether or not the start succeeded.
    Q_EMIT runningChanged(running());
    return started;
}

void ServerController::stop() {
    m_server.stop();
    // cleared is emitted before runningChanged(false), so the connections grid is already empty
    // when the window shows the stopped state.
    Q_EMIT cleared();
    Q_EMIT runningChanged(false);
}

void ServerController::disconnect(std::uint64_t connectionId) {
    if (auto* sessions = m_server.sessions()) sessions->disconnect(connectionId);
}

// Queued: each call returns at once and the view changes on its own thread, in order.
void ServerController::connectionAdded(const ConnectionRow& row) {
    QMetaObject::invokeMethod(this, [this, row] { Q_EMIT rowAdded(row); }, Qt::QueuedConnection);
}

void ServerController::connectionUpdated(const ConnectionRow& row) {
    QMetaObject::invokeMethod(this, [this, row] { Q_EMIT rowUpdated(row); }, Qt::QueuedConnection);
}

void ServerController::connectionRemoved(std::uint64_t connectionId) {
    QMetaObject::invokeMethod(this, [this, connectionId] { Q_EMIT rowRemoved(connectionId); }, Qt::QueuedConnection);
}

void ServerController::directoryChanged() {
    QMetaObject::invokeMethod(this, [this] { Q_EMIT directoryWasChanged(); }, Qt::QueuedConnection);
}

void ServerController::logLine(const std::string& line) {
    const QString text = QString::fromStdString(line);
    QMetaObject::invokeMethod(this, [this, text] { Q_EMIT logged(text); }, Qt::QueuedConnection);
}

}  // namespace kro::server
