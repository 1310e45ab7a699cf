#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "server/core/KroServer.h"
#include "server/core/SessionObserver.h"

namespace kro::server {

// The window's view of the server core: starts and stops it, and turns what the core reports on
// its I/O threads into signals on the window's thread. The core never waits for the window.
class ServerController : public QObject, public SessionObserver {
    Q_OBJECT
public:
    explicit ServerController(const QString& dataDir, QObject* parent = nullptr);
    ~ServerController() override;

    // Opens the database with the settings of config.ini; the settings it read are config().
    bool open(QString* error);
    bool start(const ServerConfig& config, QString* error);
    void stop();
    bool running() const { return m_server.running(); }
    void disconnect(std::uint64_t connectionId);

    const ServerConfig& config() const { return m_server.config(); }
    ServerStore* store() { return m_server.store(); }
    KroServer& server() { return m_server; }

    void connectionAdded(const ConnectionRow& row) override;
    void connectionUpdated(const ConnectionRow& row) override;
    void connectionRemoved(std::uint64_t connectionId) override;
    void logLine(const std::string& line) override;
    void directoryChanged() override;

Q_SIGNALS:
    void rowAdded(const kro::server::ConnectionRow& row);
    void rowUpdated(const kro::server::ConnectionRow& row);
    void rowRemoved(quint64 connectionId);
    void logged(const QString& line);
    void runningChanged(bool running);
    void directoryWasChanged();
    // Everything of the core is gone (after a stop): the view starts empty.
    void cleared();

private:
    QString m_dataDir;
    KroServer m_server;
};

}  // namespace kro::server

Q_DECLARE_METATYPE(kro::server::ConnectionRow)
