/*
 * Drives the client's single TCP connection to the server, directly or through a SOCKS proxy.
 * signIn dials, and onConnected either sends the login or starts the proxy handshake, which
 * onReadyRead completes before any frames are read. Bytes are assembled into frames by the Framer.
 * dispatch handles the sign-in answer, refusal and kick itself and forwards every other frame as
 * messageArrived. m_connecting, SignedIn, Kicked and m_relogin decide how a failure or a lost
 * connection ends: reported to the user, or retried quietly by the relogin timer.
 */
#include "client/session/MainDm.h"

#include "client/session/LocalStore.h"
#include "protocol/SessionRecords.h"
#include "protocol/WireSettings.h"

namespace kro {
namespace {

// Ports tried in order, both ends included: eleven ports, and the first that binds wins.
constexpr quint16 kFirstUdpPort = 1974;
constexpr quint16 kLastUdpPort = 1984;
// The most bytes read into the framer per read call.
constexpr std::size_t kReadChunk = 64 * 1024;

// QString::toStdString gives UTF-8.
std::string wire(const QString& text) { return text.toStdString(); }

}  // namespace

// Registering ServerMessage lets it travel through queued signal connections.
TdmMain::TdmMain(LocalStore& store, QObject* parent) : QObject(parent), m_store(store) {
    qRegisterMetaType<ServerMessage>();
    m_connectTimer.setSingleShot(true);
    m_tmLog.setInterval(kReloginIntervalMs);
    m_tmAlive.setInterval(kAliveIntervalMs);
    m_tmMain.setInterval(1000);
    connect(&m_socket, &QTcpSocket::connected, this, &TdmMain::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TdmMain::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TdmMain::onDisconnected);
    // Socket errors are acted on only during an attempt; otherwise this handler ignores them.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_connecting) failConnect(tr("%1: %2").arg(peerName(), m_socket.errorString()));
    });
    connect(&m_connectTimer, &QTimer::timeout, this, &TdmMain::onConnectTimeout);
    connect(&m_tmLog, &QTimer::timeout, this, &TdmMain::tmLogTimer);
    connect(&m_tmAlive, &QTimer::timeout, this, &TdmMain::tmAliveTimer);
    // Messages are dispatched as they arrive; the tick only catches anything left waiting.
    connect(&m_tmMain, &QTimer::timeout, this, &TdmMain::dispatchPending);
}

// The socket outlives the timers it would start on its way out.
TdmMain::~TdmMain() { QObject::disconnect(&m_socket, nullptr, this, nullptr); }

// Must run before any sign-in: sendLogin dereferences m_cipher. The pass phrase comes from the
// store, with the built-in default when none is stored.
void TdmMain::DataModuleCreate() {
    Kicked = false;
    MyStatus = std::string(kStatusOnline);
    const QString phrase = m_store.ReadSetting(
        QString(), QString::fromLatin1(setting::kCipherPassPhrase),
        QString::fromLatin1(kDefaultCipherPassPhrase.data(), static_cast<qsizetype>(kDefaultCipherPassPhrase.size())));
    m_cipher = std::make_unique<TextCipher>(phrase.toStdString());
}

// LocalUdpPort is 0 when none of the ports could be bound.
bool TdmMain::BindUdpPort() {
    for (quint16 port = kFirstUdpPort; port <= kLastUdpPort; ++port) {
        if (m_udp.bind(QHostAddress::AnyIPv4, port)) {
            LocalUdpPort = port;
            return true;
        }
    }
    LocalUdpPort = 0;
    return false;
}

// Names whichever host the socket actually dials, for error texts.
QString TdmMain::peerName() const {
    if (m_connection.useProxy) {
        return tr("the proxy %1:%2").arg(m_connection.proxyHost).arg(m_connection.proxyPort);
    }
    return tr("the server %1:%2").arg(m_connection.server).arg(m_connection.port);
}

// The old connection is closed and the handshake and framer are reset, so no bytes from an earlier
// connection reach this one. The connect timer is stopped only by SucLog, FailLog or a failure, so
// the limit covers the proxy handshake and the login answer too.
void TdmMain::signIn(const ConnectionSettings& connection, bool relogin) {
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

// The relogin timer stops once a socket is up. Through a proxy, the SOCKS request names the real
// server and port; the login waits until the handshake is done.
void TdmMain::onConnected() {
    m_tmLog.stop();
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
    // A request the handshake refuses to start fails the attempt before anything is written.
    if (!m_handshake->error().empty()) return failConnect(peerName() + ": " + QString::fromStdString(m_handshake->error()));
    m_socket.write(reinterpret_cast<const char*>(greeting.data()), static_cast<qint64>(greeting.size()));
}

// The password goes out encrypted with the cipher built in DataModuleCreate.
void TdmMain::sendLogin() {
    const std::uint8_t relogin = m_relogin ? 1 : 0;
    send(buildLogin({wire(UserID), m_cipher->EncryptText(wire(PassWord)), relogin}));
}

// A short or failed write aborts the socket and runs the same disconnect path as a lost
// connection. When not connected, it only returns false.
bool TdmMain::send(const Buffer& message) {
    if (m_socket.state() != QAbstractSocket::ConnectedState) return false;
    if (m_socket.write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size())) !=
        static_cast<qint64>(message.size())) {
        m_socket.abort();
        onDisconnected();
        return false;
    }
    return true;
}

// During the proxy handshake every byte goes to the handshake. On Done, bytes that came after the
// proxy's reply are fed to the framer first, so frame order is kept, and the loop below then reads
// the rest.
void TdmMain::onReadyRead() {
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
        // Reads straight into the framer's buffer, at most kReadChunk bytes a time.
        auto room = m_framer.prepare(kReadChunk);
        const qint64 n = m_socket.read(reinterpret_cast<char*>(room.data()), static_cast<qint64>(room.size()));
        if (n <= 0) break;
        m_framer.commit(static_cast<std::size_t>(n));
    }
    dispatchPending();
}

// Drains every complete frame; a framing error drops the connection through the disconnect path.
void TdmMain::dispatchPending() {
    Frame frame;
    Framer::Result result;
    while ((result = m_framer.next(frame)) == Framer::Result::Frame) dispatch(frame);
    if (result == Framer::Result::Error) {
        qWarning("closing the connection: %s", m_framer.error().c_str());
        m_socket.abort();
        onDisconnected();
    }
}

void TdmMain::dispatch(const Frame& frame) {
    switch (frame.command) {
        case Command::SucLog: {
            // Besides ignoring stale answers, this prevents a second signedInChanged(true).
            if (SignedIn) return;  // an answer while signed in is stale
            SucLogRec answer;
            decode(frame.record, answer);
            m_connectTimer.stop();
            m_connecting = false;
            UserName = QString::fromStdString(answer.firstName);
            ServerAddresses = answer.serverAddresses;
            TcpPort = answer.tcpPort;
            FtpPort = answer.ftpPort;
            UdpPort = answer.udpPort;
            Rights = answer.rights;
            EncryptMsg = answer.encryptMsg;
            MaxFileSize = answer.maxFileSizeMb;
            FileLimitOn = MaxFileSize != 0;
            // The server, port and user id are stored only for a first sign-in, not when signing
            // in again.
            if (!m_relogin) {
                m_store.WriteSetting(QString(), QString::fromLatin1(setting::kServer), m_connection.server);
                m_store.WriteSetting(QString(), QString::fromLatin1(setting::kPort), QString::number(m_connection.port));
                m_store.WriteSetting(QString(), QString::fromLatin1(setting::kUserId), UserID);
            }
            // The answer's two payloads reach listeners before signedInChanged(true).
            Q_EMIT signInAnswer(std::string(asText(frame.payload1)), std::string(asText(frame.payload2)));
            SetSignedIn(true);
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
            Kicked = true;
            m_tmLog.stop();
            // Kicked blocks relogin in onDisconnected, failConnect and tmLogTimer. A kick with
            // kKickAfterFailLog is not reported to the user.
            if (kick.reason != kKickAfterFailLog) Q_EMIT kickedOut(QString::fromStdString(kick.reason));
            closeConnection();
            return;
        }
        default:
            // Every other command is handed on with copies of its record and payloads.
            Q_EMIT messageArrived({frame.command, Buffer(frame.record.begin(), frame.record.end()),
                                   std::string(asText(frame.payload1)), std::string(asText(frame.payload2))});
    }
}

// The m_connecting guard makes the timeout, the socket error and the disconnect report an attempt
// at most once. A failed relogin emits nothing and restarts the relogin timer unless kicked.
void TdmMain::failConnect(const QString& reason) {
    if (!m_connecting) return;
    m_connecting = false;
    m_connectTimer.stop();
    m_socket.abort();
    if (m_relogin) {
        if (!Kicked) m_tmLog.start();
        return;  // signing in again fails silently and tries again later
    }
    Q_EMIT connectFailed(reason);
}

void TdmMain::onConnectTimeout() { failConnect(peerName() + ": " + tr("no answer within 10 seconds")); }

// m_connecting is cleared before the abort, so the connection's end is not reported as a failed
// attempt.
void TdmMain::closeConnection() {
    m_connecting = false;
    m_connectTimer.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.abort();
    if (SignedIn) SetSignedIn(false);
}

void TdmMain::onDisconnected() {
    // Read before SetSignedIn, whose listeners run before the rest of this method.
    const bool wasConnecting = m_connecting;
    if (SignedIn) SetSignedIn(false);
    if (wasConnecting) return failConnect(peerName() + ": " + tr("the connection was closed"));
    // After a lost session, the relogin timer starts unless the user was kicked or no user id is
    // set.
    if (!Kicked && !UserID.isEmpty()) m_tmLog.start();
}

// Closing runs the end of the connection, which would start signing in again: stop that after.
void TdmMain::signOut() {
    closeConnection();
    m_tmLog.stop();
}

// It skips its tick while kicked, during an attempt or while connected. It then stops itself; a
// failed relogin restarts it in failConnect.
void TdmMain::tmLogTimer() {
    if (Kicked || m_connecting || connected()) return;
    m_tmLog.stop();
    signIn(m_connection, true);
}

void TdmMain::tmAliveTimer() {
    // Keep-alives go out only while signed in.
    if (SignedIn) send(buildAlive());
}

void TdmMain::setMyStatus(const std::string& status) {
    // Offline is never stored or sent. Any other status is remembered, and sent only while signed
    // in; SetSignedIn sends it on the next sign-in.
    if (status != kStatusOffline) MyStatus = status;
    if (SignedIn && status != kStatusOffline) send(buildStatus({wire(UserID), MyStatus}));
}

// Signing in clears Kicked, stops the relogin timer and resends the status. signedInChanged is
// emitted for both values.
void TdmMain::SetSignedIn(bool value) {
    SignedIn = value;
    if (value) {
        Kicked = false;
        m_tmLog.stop();
        setMyStatus(MyStatus);  // restores the status of before a lost connection
    }
    Q_EMIT signedInChanged(value);
}

}  // namespace kro
