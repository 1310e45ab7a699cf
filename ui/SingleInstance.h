#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kro {

// One instance per name and desktop user: the first takes a lock file in the temporary folder
// and holds it for its life; a later one finds it taken. The first also listens on a local socket
// (private to the user) so that a later start can ask it to bring its window to the front.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance() override;

    bool isFirst() const { return m_first; }
    // For a later instance: asks the first one to come to the front. False when it did not
    // answer in time (a first instance that does not listen, or is stuck).
    bool activateFirst() const;
    // The local socket of the first instance: in the user's runtime folder where the desktop
    // has one, else in the temporary folder.
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later start of the program asked the first to come to the front.
    void activationRequested();

private:
    void listen();
    void acceptRequests();
    void readRequest(QLocalSocket& socket);

    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    // Declared after the lock, so it is closed (and its socket file removed) before the lock is
    // given up and a new first instance may listen on the same name.
    std::unique_ptr<QLocalServer> m_server;
    bool m_first = false;
};

}  // namespace kro
