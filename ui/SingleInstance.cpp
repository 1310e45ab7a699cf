#include "ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace kro {
namespace {

constexpr char kActivate[] = "activate\n";
// A request is one short line; anything longer is not a later start of this program.
constexpr qint64 kMaxRequest = 64;
// A later start waits this long for the first; the first listens right after taking the lock,
// so only a first instance that is starting or stuck makes it wait at all.
constexpr int kReachMs = 2000;
constexpr int kRetryMs = 50;

QString lockPath(const QString& name) {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.lock").arg(name).arg(::getuid()));
}

QString socketPath(const QString& name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("%1-%2.socket").arg(name).arg(::getuid()));
}

}  // namespace

SingleInstance::SingleInstance(const QString& name)
    : m_serverName(socketPath(name)), m_lock(std::make_unique<QLockFile>(lockPath(name))) {
    m_first = m_lock->tryLock(0);
    if (m_first) listen();
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen() {
    // The lock says no other first instance lives: a socket file left here is from one that crashed.
    QLocalServer::removeServer(m_serverName);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning() << "a later start cannot reach this one:" << m_serverName << m_server->errorString();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptRequests);
}

void SingleInstance::acceptRequests() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(*socket); });
    }
}

void SingleInstance::readRequest(QLocalSocket& socket) {
    if (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxRequest) socket.abort();
        return;
    }
    if (socket.readLine(kMaxRequest + 1) == kActivate) Q_EMIT activationRequested();
    socket.disconnectFromServer();
}

bool SingleInstance::activateFirst() const {
    QLocalSocket socket;
    const QDeadlineTimer deadline(kReachMs);
    socket.connectToServer(m_serverName);
    while (!socket.waitForConnected(int(deadline.remainingTime()))) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(kRetryMs);
        socket.connectToServer(m_serverName);
    }
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    socket.disconnectFromServer();
    return true;
}

}  // namespace kro
