#include "client/core/ClientSession.h"

#include "client/core/LocalStore.h"
#include "protocol/SessionRecords.h"
#include "protocol/WireSettings.h"

namespace kro::client {
namespace {

constexpr quint16 kFirstUdpPort = 1974;
constexpr quint16 kLastUdpPort = 1984;
constexpr std::size_t kReadChunk = 64 * 1024;

std::string wire(const QString& text) { return text.toStdString(); }

}  // namespace

ClientSession::ClientSession(LocalStore& store, QObject* parent) : QObject(parent), m_store(store) {
    qRegisterMetaType<ServerMessage>();
    m_connectTimer.setSingleShot(true);
    m_reloginTimer.setInterval(kReloginIntervalMs);
    m_keepAliveTimer.setInterval(kAliveIntervalMs);
    m_dispatchTimer.setInterval(1000);
    connect(&m_socket, &QTcpSocket::connected, this, &ClientSession::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &ClientSession::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &ClientSession::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_connecting) failConnect(tr("%1: %2").arg(peerName(), m_socket.errorString()));
    });
    connect(&m_connectTimer, &QTimer::timeout, this, &ClientSession::onConnectTimeout);
    connect(&m_reloginTimer, &QTimer::timeout, this, &ClientSession::signInAgain);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &ClientSession::keepAlive);
    // Messages are dispatched as they arrive; the tick only catches anything left waiting.
    connect(&m_dispatchTimer, &QTimer::timeout, this, &ClientSession::dispatchPending);
}

// The socket outlives the timers it would start on its way out.
ClientSession::~ClientSession() { QObject::disconnect(&m_socket, nullptr, this, nullptr); }

void ClientSession::loadSettings() {
    kicked = false;
    myStatus = std::string(kStatusOnline);
    const QString phrase = m_store.readSetting(
        QString(), QString::fromLatin1(setting::kCipherPassPhrase),
        QString::fromLatin1(kDefaultCipherPassPhrase.data(), static_cast<qsizetype>(kDefaultCipherPassPhrase.size())));
    m_cipher = std::make_unique<TextCipher>(phrase.toStdString());
}

bool ClientSession::bindUdpPort() {
    for (quint16 port = kFirstUdpPort; port <= kLastUdpPort; ++port) {
        if (m_udp.bind(QHostAddress::AnyIPv4, port)) {
            localUdpPort = port;
            return true;
        }
    }
    localUdpPort = 0;
    return false;
}

QString ClientSession::peerName() const {
    if (m_connection.useProxy) {
        return tr("the proxy %1:%2").arg(m_connection.proxyHost).arg(m_connection.proxyPort);
    }
    return tr("the server %1:%2").arg(m_connection.server).arg(m_connection.port);
}

void ClientSession::signIn(const ConnectionSettings& connection, bool relogin) {
    closeConnection();
    m_connection = connection;
    m_relogin = relogin;
    m_connecting = true;
    m_handshakeDone = false;
    m_handshake.reset();
    m_framer = Framer(FramerSide::Client);
    m_connectTimer.start(kConnectTimeoutMs);
    if (connection.useProxy) {
        m_socket.connectToHost(connection.proxyHost, connection.proxyPort);
    } else {
        m_socket.connectToHost(connection.server, connection.port);
    }
}

void ClientSession::onConnected() {
    m_reloginTimer.stop();
    if (!m_connection.useProxy) {
        m_handshakeDone = true;
        sendLogin();
        return;
    }
    m_handshake = std::make_unique<SocksHandshake>(SocksRequest{m_connection.proxyVersion,
                                                               wire(m_connection.server),
                                                               m_connection.port,
                                                               wire(m_connection.proxyUser.trimmed()),
                                                               wire(m_connection.proxyPassword)});
    const Buffer greeting = m_handshake->start();
    if (!m_handshake->error().empty()) return failConnect(peerName() + ": " + QString::fromStdString(m_handshake->error()));
    m_socket.write(reinterpret_cast<const char*>(greeting.data()), static_cast<qint64>(greeting.size()));
}

void ClientSession::sendLogin() {
    const std::uint8_t relogin = m_relogin ? 1 : 0;
    send(buildLogin({wire(userId), m_cipher->EncryptText(wire(password)), relogin}));
}

bool ClientSession::send(const Buffer& message) {
    if (m_socket.state() != QAbstractSocket::ConnectedState) return false;
    if (m_socket.write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size())) !=
        static_cast<qint64>(message.size())) {
        m_socket.abort();
        onDisconnected();
        return false;
    }
    return true;
}

void ClientSession::onReadyRead() {
    if (m_handshake && !m_handshakeDone) {
        const QByteArray bytes = m_socket.readAll();
        Buffer reply;
        switch (m_handshake->feed(asBytes(std::string_view(bytes.constData(), bytes.size())), reply)) {
            case SocksHandshake::Step::NeedMore:
                return;
            case SocksHandshake::Step::Send:
                m_socket.write(reinterpret_cast<const char*>(reply.data()), static_cast<qint64>(reply.size()));
                return;
            case SocksHandshake::Step::Failed:
                return failConnect(peerName() + ": " + QString::fromStdString(m_handshake->error()));
            case SocksHandshake::Step::Done:
                m_handshakeDone = true;
                m_framer.feed(m_handshake->leftover());
                sendLogin();
                break;
        }
    }
    while (m_socket.bytesAvailable() > 0) {
        auto room = m_framer.prepare(kReadChunk);
        const qint64 n = m_socket.read(reinterpret_cast<char*>(room.data()), static_cast<qint64>(room.size()));
        if (n <= 0) break;
        m_framer.commit(static_cast<std::size_t>(n));
    }
    dispatchPending();
}

void ClientSession::dispatchPending() {
    Frame frame;
    Framer::Result result;
    while ((result = m_framer.next(frame)) == Framer::Result::Frame) dispatch(frame);
    if (result == Framer::Result::Error) {
        qWarning("closing the connection: %s", m_framer.error().c_str());
        m_socket.abort();
        onDisconnected();
    }
}

void ClientSession::dispatch(const Frame& frame) {
    switch (frame.command) {
        case Command::SucLog: {
            if (signedIn) return;  // an answer while signed in is stale
            SucLogRec answer;
            decode(frame.record, answer);
            m_connectTimer.stop();
            m_connecting = false;
            userName = QString::fromStdString(answer.firstName);
            serverAddresses = answer.serverAddresses;
            tcpPort = answer.tcpPort;
            ftpPort = answer.ftpPort;
            udpPort = answer.udpPort;
            rights = answer.rights;
            encryptMsg = answer.encryptMsg;
            maxFileSizeMb = answer.maxFileSizeMb;
            fileLimitOn = maxFileSizeMb != 0;
            if (!m_relogin) {
                m_store.writeSetting(QString(), QString::fromLatin1(setting::kServer), m_connection.server);
                m_store.writeSetting(QString(), QString::fromLatin1(setting::kPort), QString::number(m_connection.port));
                m_store.writeSetting(QString(), QString::fromLatin1(setting::kUserId), userId);
            }
            Q_EMIT signInAnswer(std::string(asText(frame.payload1)), std::string(asText(frame.payload2)));
            setSignedIn(true);
            return;
        }
        case Command::FailLog: {
            FailLogRec refusal;
            decode(frame.record, refusal);
            m_connectTimer.stop();
            m_connecting = false;
            Q_EMIT loginRefused(QString::fromStdString(refusal.reason));
            return;
        }
        case Command::KikOut: {
            KickRec kick;
            decode(frame.record, kick);
            kicked = true;
            m_reloginTimer.stop();
            if (kick.reason != kKickAfterFailLog) Q_EMIT kickedOut(QString::fromStdString(kick.reason));
            closeConnection();
            return;
        }
        default:
            Q_EMIT messageArrived({frame.command, Buffer(frame.record.begin(), frame.record.end()),
                                   std::string(asText(frame.payload1)), std::string(asText(frame.payload2))});
    }
}

void ClientSession::failConnect(const QString& reason) {
    if (!m_connecting) return;
    m_connecting = false;
    m_connectTimer.stop();
    m_socket.abort();
    if (m_relogin) {
        if (!kicked) m_reloginTimer.start();
        return;  // signing in again fails silently and tries again later
    }
    Q_EMIT connectFailed(reason);
}

void ClientSession::onConnectTimeout() { failConnect(peerName() + ": " + tr("no answer within 10 seconds")); }

void ClientSession::closeConnection() {
    m_connecting = false;
    m_connectTimer.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.abort();
    if (signedIn) setSignedIn(false);
}

void ClientSession::onDisconnected() {
    const bool wasConnecting = m_connecting;
    if (signedIn) setSignedIn(false);
    if (wasConnecting) return failConnect(peerName() + ": " + tr("the connection was closed"));
    if (!kicked && !userId.isEmpty()) m_reloginTimer.start();
}

// Closing runs the end of the connection, which would start signing in again: stop that after.
void ClientSession::signOut() {
    closeConnection();
    m_reloginTimer.stop();
}

void ClientSession::signInAgain() {
    if (kicked || m_connecting || connected()) return;
    m_reloginTimer.stop();
    signIn(m_connection, true);
}

void ClientSession::keepAlive() {
    if (signedIn) send(buildAlive());
}

void ClientSession::setOwnStatus(const std::string& status) {
    if (status != kStatusOffline) myStatus = status;
    if (signedIn && status != kStatusOffline) send(buildStatus({wire(userId), myStatus}));
}

void ClientSession::setSignedIn(bool value) {
    signedIn = value;
    if (value) {
        kicked = false;
        m_reloginTimer.stop();
        setOwnStatus(myStatus);  // restores the status of before a lost connection
    }
    Q_EMIT signedInChanged(value);
}

}  // namespace kro::client
