/*
 * Runs the client's connection to the server, either directly or through a SOCKS proxy, and tracks
 * sign-in with automatic retries, keep-alives and kicks. It frames received bytes and turns each
 * command into a signal. The same object converts texts through the configured code page and
 * cipher, probes the server's announced addresses over UDP, and chooses how call records travel.
 * start() must run before signIn, because it creates the cipher and codec that sendLogin, toWire
 * and fromWire dereference. Flags m_connecting, m_signedIn, m_kicked, m_relogin and
 * m_closingOnPurpose decide whether a lost connection starts another sign-in.
 */
#include "client/core/ClientSession.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <sys/socket.h>

#include "client/core/ChatTexts.h"
#include "client/core/LocalStore.h"
#include "protocol/ConversationRecords.h"
#include "protocol/Framer.h"
#include "protocol/PasswordRule.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/UdpRecords.h"
#include "protocol/WireCodePage.h"
#include "protocol/WireTexts.h"
#include "protocol/qt/QtBytes.h"
#include "protocol/qt/WireCodec.h"

namespace kro::client {
namespace {

// The UDP socket takes the first free port in 1974..1984, eleven ports in all.
constexpr quint16 kFirstUdpPort = 1974;
constexpr quint16 kLastUdpPort = 1984;
// Each read from the TCP socket fills at most 64 KiB of framer space before committing.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kDispatchIntervalMs = 1000;

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The object starts in a new, unconnected state with status online and a client-side framer.
ClientSession::ClientSession(LocalStore& store, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_framer(std::make_unique<Framer>(FramerSide::Client)),
      m_ownStatus(kStatusOnline) {
    // These types travel in signals, so they are registered for queued connections across threads.
    qRegisterMetaType<ReceivedChat>();
    qRegisterMetaType<ReceivedMultChat>();
    qRegisterMetaType<Details>();
    qRegisterMetaType<FileOffer>();
    m_connectTimer.setSingleShot(true);
    m_reloginTimer.setInterval(kReloginIntervalMs);
    m_keepAliveTimer.setInterval(kAliveIntervalMs);
    m_dispatchTimer.setInterval(kDispatchIntervalMs);
    connect(&m_socket, &QTcpSocket::connected, this, &ClientSession::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &ClientSession::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &ClientSession::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_connecting) failConnect(tr("%1: %2").arg(peerName(), m_socket.errorString()));
    });
    connect(&m_connectTimer, &QTimer::timeout, this, &ClientSession::onConnectTimeout);
    connect(&m_reloginTimer, &QTimer::timeout, this, &ClientSession::signInAgain);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &ClientSession::keepAlive);
    connect(&m_udp, &QUdpSocket::readyRead, this, &ClientSession::readDatagrams);
    // Both change requests share one timeout handler, started only when a request was actually
    // sent.
    for (QTimer* answer : {&m_passwordAnswerTimer, &m_detailsAnswerTimer}) {
        answer->setSingleShot(true);
        answer->setInterval(kChangeAnswerMs);
        connect(answer, &QTimer::timeout, this, &ClientSession::changeUnanswered);
    }
    // Messages are dispatched as they arrive; the tick only catches anything left waiting.
    connect(&m_dispatchTimer, &QTimer::timeout, this, &ClientSession::dispatchPending);
}

// The socket outlives the timers it would start on its way out.
ClientSession::~ClientSession() {
    QObject::disconnect(&m_socket, nullptr, this, nullptr);
}

void ClientSession::start() {
    // A new session clears any kick from the previous one, so signing in again is allowed.
    m_kicked = false;
    m_ownStatus = std::string(kStatusOnline);
    const QString phrase = m_store.text(Setting::kCipherPassPhrase);
    m_cipher = std::make_unique<TextCipher>(phrase.toStdString());
    const QString codePage = m_store.text(Setting::kWireCodePage);
    auto codec = WireCodec::forName(codePage);
    const auto page = codePageFromName(codePage.toStdString());
    // If either lookup fails, the default codec is used. The wire code page becomes UTF-8 only
    // when the page itself is unknown.
    if (!codec || !page) {
        qWarning("WireCodePage %s is not a code page this client knows; using UTF-8", qPrintable(codePage));
        codec = WireCodec::forName(latin1(kDefaultWireCodePageName));
    }
    setWireCodePage(page.value_or(CodePage::Utf8));
    m_codec = std::make_unique<WireCodec>(*codec);
    m_dispatchTimer.start();
    m_keepAliveTimer.start();
}

bool ClientSession::bindUdpPort() {
    // Ports are tried in order and the first that binds wins. On failure m_localUdpPort is 0,
    // which makes sendDatagram, sendProbes and udpDescriptor do nothing.
    for (quint16 port = kFirstUdpPort; port <= kLastUdpPort; ++port) {
        if (m_udp.bind(QHostAddress::AnyIPv4, port)) {
            m_localUdpPort = port;
            // Addresses that other users name are sent to; a broadcast address must not reach a
            // whole network, so the system refuses them on this socket.
            const int off = 0;
            ::setsockopt(int(m_udp.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
            return true;
        }
    }
    m_localUdpPort = 0;
    return false;
}

std::string ClientSession::toWire(const QString& text) const {
    return m_codec->toWire(text);
}

QString ClientSession::fromWire(std::string_view bytes) const {
    return m_codec->fromWire(bytes);
}

// The one place a received message text is deciphered; a text that does not decipher is shown as
// it came.
QString ClientSession::plainText(std::string_view wireText) const {
    // The encryptMsg flag comes from the server's sign-in answer, so texts received before an
    // answer are not deciphered.
    if (!m_announced.encryptMsg) return fromWire(wireText);
    try {
        return fromWire(m_cipher->DecryptText(std::string(wireText)));
    } catch (const CipherError&) {
        return fromWire(wireText);
    }
}

// The one place an outgoing message text is enciphered.
std::string ClientSession::wireText(const QString& plainText) const {
    const std::string text = toWire(plainText);
    // Enciphering happens after code-page conversion, on the wire bytes.
    return m_announced.encryptMsg ? m_cipher->EncryptText(text) : text;
}

QString ClientSession::peerName() const {
    if (m_connection.useProxy) {
        return tr("the proxy %1:%2").arg(m_connection.proxyHost).arg(m_connection.proxyPort);
    }
    return tr("the server %1:%2").arg(m_connection.server).arg(m_connection.port);
}

void ClientSession::signIn(const QString& userId, const QString& password,
                           const ConnectionSettings& connection) {
    m_userId = userId;
    m_password = password;
    m_connection = connection;
    m_reloginTimer.stop();
    connectTo(false);
}

// Reaches this point through the relogin timer. A kick, an attempt already running or a live
// connection makes it do nothing.
void ClientSession::signInAgain() {
    m_reloginTimer.stop();  // a failed try starts it again
    if (m_kicked || m_connecting || connected()) return;
    connectTo(true);
}

void ClientSession::connectTo(bool relogin) {
    // Closing first marks the old socket's end as deliberate, so it cannot trigger another
    // sign-in. A new framer makes sure no half frame from the old connection is parsed.
    closeConnection();
    m_relogin = relogin;
    m_connecting = true;
    m_handshakeDone = false;
    m_handshake.reset();
    m_framer = std::make_unique<Framer>(FramerSide::Client);
    m_connectTimer.start(kConnectTimeoutMs);
    if (m_connection.useProxy) {
        m_socket.connectToHost(m_connection.proxyHost, m_connection.proxyPort);
    } else {
        m_socket.connectToHost(m_connection.server, m_connection.port);
    }
}

bool ClientSession::connected() const {
    return m_handshakeDone && m_socket.state() == QAbstractSocket::ConnectedState;
}

void ClientSession::onConnected() {
    m_reloginTimer.stop();
    // Without a proxy the connection is immediately usable and the login goes out at once.
    if (!m_connection.useProxy) {
        m_handshakeDone = true;
        sendLogin();
        return;
    }
    // Through a proxy, the handshake asks the proxy to reach the real server and port before any
    // login is sent.
    m_handshake = std::make_unique<SocksHandshake>(SocksRequest{
        m_connection.proxyVersion, m_connection.server.toStdString(), m_connection.port,
        m_connection.proxyUser.trimmed().toStdString(), m_connection.proxyPassword.toStdString()});
    const Buffer greeting = m_handshake->start();
    if (!m_handshake->error().empty())
        return failConnect(peerName() + ": " + QString::fromStdString(m_handshake->error()));
    m_socket.write(reinterpret_cast<const char*>(greeting.data()), static_cast<qint64>(greeting.size()));
}

void ClientSession::sendLogin() {
    const std::uint8_t relogin = m_relogin ? 1 : 0;
    // The password is always enciphered, even when the server does not ask for encrypted messages.
    send(buildLogin({toWire(m_userId), m_cipher->EncryptText(toWire(m_password)), relogin}));
}

bool ClientSession::send(const Buffer& message) {
    if (m_socket.state() != QAbstractSocket::ConnectedState) return false;
    // A short write is treated as a lost connection: the socket is aborted and the loss handled
    // immediately, which can start signing in again.
    if (m_socket.write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size())) !=
        static_cast<qint64>(message.size())) {
        m_socket.abort();
        onDisconnected();
        return false;
    }
    return true;
}

void ClientSession::onReadyRead() {
    // Until the proxy handshake finishes, every received byte belongs to it.
    if (m_handshake && !m_handshakeDone) {
        const QByteArray bytes = m_socket.readAll();
        Buffer reply;
        switch (m_handshake->feed(asBytes(bytes), reply)) {
            case SocksHandshake::Step::NeedMore:
                return;
            case SocksHandshake::Step::Send:
                m_socket.write(reinterpret_cast<const char*>(reply.data()),
                               static_cast<qint64>(reply.size()));
                return;
            case SocksHandshake::Step::Failed:
                return failConnect(peerName() + ": " + QString::fromStdString(m_handshake->error()));
            case SocksHandshake::Step::Done:
                m_handshakeDone = true;
                // Bytes that arrived after the handshake reply already belong to the server, so
                // they seed the framer before the rest of the socket is read.
                m_framer->feed(m_handshake->leftover());
                sendLogin();
                break;
        }
    }
    // Drains the socket into the framer, then parses everything complete in one pass.
    while (m_socket.bytesAvailable() > 0) {
        auto room = m_framer->prepare(kReadChunk);
        const qint64 n =
            m_socket.read(reinterpret_cast<char*>(room.data()), static_cast<qint64>(room.size()));
        if (n <= 0) break;
        m_framer->commit(static_cast<std::size_t>(n));
    }
    dispatchPending();
}

void ClientSession::dispatchPending() {
    Frame frame;
    Framer::Result result;
    while ((result = m_framer->next(frame)) == Framer::Result::Frame) dispatch(frame);
    // A framing error ends the connection as a loss, not a deliberate close, so signing in again
    // can follow.
    if (result == Framer::Result::Error) {
        qWarning("closing the connection: %s", m_framer->error().c_str());
        m_socket.abort();
        onDisconnected();
    }
}

void ClientSession::dispatch(const Frame& frame) {
    switch (frame.command) {
        case Command::SucLog:
            return takeSignInAnswer(frame);
        case Command::FailLog: {
            FailLogRec refusal;
            decode(frame.record, refusal);
            // A refusal ends the attempt without closing the socket or starting another try.
            m_connectTimer.stop();
            m_connecting = false;
            Q_EMIT signInRefused(fromWire(refusal.reason));
            return;
        }
        case Command::KikOut: {
            KickRec kick;
            decode(frame.record, kick);
            // The kick is recorded before closing, so neither the close nor the relogin timer
            // tries again. A kick that follows a failed login is not announced.
            m_kicked = true;
            m_reloginTimer.stop();
            if (kick.reason != kKickAfterFailLog) Q_EMIT kickedOut(fromWire(kick.reason));
            closeConnection();
            return;
        }
        case Command::Status: {
            StatusRec status;
            decode(frame.record, status);
            Q_EMIT presenceChanged(fromWire(status.userId), status.status);
            return;
        }
        case Command::ChgPass:
            return confirmPassword(frame);
        case Command::ChgInfo:
            return confirmDetails(frame);
        case Command::Chat:
            return deliverChat(frame);
        case Command::MultChat:
            return deliverMultChat(frame);
        case Command::FileSend:
            return offerFile(frame);
        case Command::AvInvite:
            // Call invitations are handed on as the raw message bytes.
            Q_EMIT callRecordRelayed(
                toByteArray(frame.message));
            return;
        default:
            return;
    }
}

void ClientSession::takeSignInAnswer(const Frame& frame) {
    // An answer that arrives while already signed in is ignored, so the stored settings and
    // directory are not reapplied.
    if (m_signedIn) return;  // an answer while signed in is stale
    SucLogRec answer;
    decode(frame.record, answer);
    m_connectTimer.stop();
    m_connecting = false;
    // Signing in again keeps the name the directory gave; only a sign-in from the dialog starts over.
    if (!m_relogin || m_userName.isEmpty()) m_userName = fromWire(answer.firstName);
    m_announced = {answer.serverAddresses, answer.tcpPort,    answer.ftpPort,      answer.udpPort,
                   answer.rights,          answer.encryptMsg, answer.maxFileSizeMb};
    // Only a sign-in from the dialog stores the server, port and user id; automatic retries leave
    // them as they were.
    if (!m_relogin) {
        m_store.setText(Setting::kServer, {}, m_connection.server);
        m_store.setText(Setting::kPort, {}, QString::number(m_connection.port));
        m_store.setText(Setting::kUserId, {}, m_userId);
    }
    Q_EMIT directoryReceived(fromWire(asText(frame.payload1)).toStdString(),
                             fromWire(asText(frame.payload2)).toStdString());
    // Signing in resends the kept status; only then are the announced addresses probed.
    setSignedIn(true);
    sendProbes();
}

namespace {

ChatFont chatFont(const MessageFont& font) {
    return {QString::fromStdString(font.color),
            QString::fromStdString(font.name),
            font.size,
            font.bold,
            font.italic,
            font.underline};
}

MessageFont messageFont(const ChatFont& font) {
    return {font.colour.toStdString(),
            font.name.toStdString(),
            static_cast<std::uint16_t>(font.size),
            font.bold,
            font.italic,
            font.underline};
}

}  // namespace

void ClientSession::deliverChat(const Frame& frame) {
    ChatMsg msg;
    decode(frame.record, msg);
    Q_EMIT chatReceived({fromWire(msg.senderId), fromWire(msg.senderName), fromWire(msg.receiverId),
                         fromWire(msg.receiverName), chatFont(msg.font), msg.sendTime, msg.offline,
                         plainText(asText(frame.payload1))});
}

void ClientSession::deliverMultChat(const Frame& frame) {
    MultChatMsg msg;
    decode(frame.record, msg);
    // The member list travels in the first payload and the message text in the second.
    Q_EMIT multChatReceived({fromWire(msg.multiChatId), fromWire(msg.senderId), fromWire(msg.senderName),
                             chatFont(msg.font), msg.sendTime, msg.offline, fromWire(asText(frame.payload1)),
                             plainText(asText(frame.payload2))});
}

void ClientSession::offerFile(const Frame& frame) {
    FileSendMsg msg;
    decode(frame.record, msg);
    Q_EMIT fileOffered({fromWire(msg.senderId), fromWire(msg.senderName), fromWire(msg.note),
                        fromWire(msg.fileName), fromWire(msg.storedName)});
}

bool ClientSession::sendFileNotice(const FileNotice& notice) {
    const FileSendMsg msg{toWire(m_userId),
                          toWire(m_userName),
                          toWire(notice.receiverId),
                          toWire(notice.receiverName),
                          toWire(notice.note),
                          ChatTexts::wireTime(QDateTime::currentDateTime()).toStdString(),
                          toWire(notice.fileName),
                          toWire(notice.storedName)};
    return send(buildFileSend(msg));
}

// One probe per announced address, so that the answers tell which of them reach this machine.
void ClientSession::sendProbes() {
    // The address tracker is reset even when no UDP port is bound, so no answers from an earlier
    // round remain.
    m_addresses.reset(m_announced.serverAddresses);
    if (m_localUdpPort == 0) return;
    // The answers say whether the server sees one of these: looked up once per round of probes.
    m_localIps = callAddresses();
    for (const ServerAddress& entry : m_addresses.entries()) {
        sendDatagram(toByteArray(ServerAddresses::probeFor(entry.host)), QString::fromStdString(entry.host),
                     static_cast<quint16>(m_announced.udpPort));
    }
}

// What arrives on the UDP socket: probe answers are taken here, call datagrams handed on,
// anything else dropped.
void ClientSession::readDatagrams() {
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram();
        const QByteArray data = datagram.data();
        const ByteView bytes = asBytes(data);
        const auto command = matchDatagram(bytes);
        if (command == Command::CServer) {
            // Probe answers are accepted only from the server's announced UDP port.
            if (datagram.senderPort() == m_announced.udpPort) m_addresses.takeAnswer(bytes, m_localIps, m_localUdpPort);
        } else if (command) {
            Q_EMIT callDatagramReceived(data, datagram.senderAddress(), quint16(datagram.senderPort()));
        }
    }
}

// The server takes a record over UDP only from the address of the sender's connection. Through a
// proxy, or when invitations would reach the server by another of its addresses (and so come
// from another address of this side's network), the record goes over the connection instead; so
// do the last records before signing out, which must arrive before the connection's end.
void ClientSession::sendCallRecord(Buffer datagram, CallRoute route) {
    const std::string signInHostText = signInHost().toStdString();
    std::string host = signInHostText;
    if (route == CallRoute::Invite) host = m_addresses.inviteRoute().value_or(host);
    if (m_connection.useProxy || m_signingOut || host != signInHostText)
        return sendCallRecordOverConnection(std::move(datagram));
    const QByteArray bytes = toByteArray(datagram);
    sendDatagram(bytes, QString::fromStdString(host), quint16(m_announced.udpPort));
}

void ClientSession::sendCallRecordOverConnection(Buffer datagram) {
    // When the server reported the address it saw, that address and port are stamped into the
    // record; a port that does not parse becomes 0.
    if (const auto seen = m_addresses.seenAddress()) stampInviteSource(datagram, seen->first, parsePort(seen->second).value_or(0));
    send(datagram);
}

void ClientSession::sendDatagram(const QByteArray& datagram, const QString& host, quint16 port) {
    // Nothing is sent without a bound local port or a destination port.
    if (m_localUdpPort == 0 || port == 0) return;
    const QHostAddress address(host);
    if (!address.isNull()) {
        m_udp.writeDatagram(datagram, address, port);
        return;
    }
    // Host names are resolved asynchronously and the datagram goes to the first IPv4 address
    // found. A lookup finding none sends nothing. Because this object is the lookup's context, the
    // callback does not run after it is destroyed.
    QHostInfo::lookupHost(host, this, [this, datagram, port](const QHostInfo& found) {
        for (const QHostAddress& address : found.addresses()) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
            m_udp.writeDatagram(datagram, address, port);
            return;
        }
    });
}

QString ClientSession::signInHost() const {
    // A direct connection uses the address actually connected to. Through a proxy, or when not
    // connected, it uses the configured server name.
    if (!m_connection.useProxy && m_socket.state() == QAbstractSocket::ConnectedState)
        return m_socket.peerAddress().toString();
    return m_connection.server;
}

std::vector<std::string> ClientSession::callAddresses() const {
    std::vector<std::string> addresses;
    std::vector<std::string> loopback;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        (address.isLoopback() ? loopback : addresses).push_back(address.toString().toStdString());
    }
    addresses.insert(addresses.end(), loopback.begin(), loopback.end());
    return addresses;
}

qintptr ClientSession::udpDescriptor() const {
    // -1 means no UDP socket is bound.
    return m_localUdpPort == 0 ? -1 : m_udp.socketDescriptor();
}

std::optional<FtpAccess> ClientSession::ftpAccess() const {
    auto route = m_addresses.ftpRoute();
    // Through a proxy UDP may not reach the server at all; the proxy reaches the sign-in's host.
    if (!route && m_connection.useProxy && m_signedIn) route = FtpRoute{m_connection.server.toStdString(), true};
    if (!route) return std::nullopt;
    // Through a proxy the server cannot connect back: the data connections go out through it too.
    const bool passive = route->passive || m_connection.useProxy;
    return FtpAccess{route->host,        static_cast<std::uint16_t>(m_announced.ftpPort), passive,
                     toWire(m_userId), toWire(m_password),  m_connection};
}

void ClientSession::confirmPassword(const Frame& frame) {
    ChgPassRec change;
    decode(frame.record, change);
    // Records for another user are ignored. The confirmed password replaces the one in use and is
    // saved only if the user chose to remember it.
    if (fromWire(change.userId) != m_userId) return;
    m_password = fromWire(change.newPassword);
    m_passwordAnswerTimer.stop();
    if (m_store.flag(Setting::kRemPasswd, m_userId)) m_store.setText(Setting::kPasswd, m_userId, m_password);
    Q_EMIT passwordConfirmed();
}

void ClientSession::confirmDetails(const Frame& frame) {
    ChgInfoRec change;
    decode(frame.record, change);
    if (fromWire(change.userId) != m_userId) return;
    m_detailsAnswerTimer.stop();
    Q_EMIT detailsConfirmed(m_codec->fromWire(change.details));
}

bool ClientSession::sendChat(const OutgoingChat& chat, const QString& receiverId,
                             const QString& receiverName) {
    const ChatMsg msg{toWire(m_userId),       toWire(m_userName),
                      toWire(receiverId),     toWire(receiverName),
                      messageFont(chat.font), ChatTexts::wireTime(chat.sendTime).toStdString()};
    // The text is code-page converted and, if the server asks for it, enciphered.
    return send(buildChat(msg, wireText(chat.text)));
}

bool ClientSession::sendMultChat(const OutgoingChat& chat, const QString& multiChatId,
                                 const QStringList& members) {
    const MultChatMsg msg{toWire(multiChatId),    toWire(m_userId),
                          toWire(m_userName),     0,
                          messageFont(chat.font), ChatTexts::wireTime(chat.sendTime).toStdString()};
    return send(buildMultChat(msg, toWire(ChatTexts::memberListText(members)), wireText(chat.text)));
}

bool ClientSession::changePassword(const QString& newPassword) {
    if (!send(buildChgPass({toWire(m_userId), toWire(newPassword)}))) return false;
    // The answer timer starts only for a request that actually left, so a failed send reports no
    // timeout.
    m_passwordAnswerTimer.start();
    return true;
}

bool ClientSession::changeDetails(const Details& details) {
    if (!send(buildChgInfo({toWire(m_userId), m_codec->toWire(details)}))) return false;
    m_detailsAnswerTimer.start();
    return true;
}

std::optional<QString> ClientSession::passwordProblem(const QString& password) const {
    // The password rule is applied to the wire-encoded bytes, not the QString.
    const auto problem = kro::passwordProblem(toWire(password));
    if (!problem) return std::nullopt;
    return QString::fromStdString(*problem);
}

QString ClientSession::newConversationId() {
    return QString::fromStdString(newGuidText());
}

void ClientSession::adoptOwnIdentity(const QString& userId, const QString& userName) {
    m_userId = userId;
    m_userName = userName;
}

bool ClientSession::hasRight(Right right) const {
    return kro::hasRight(m_announced.rights, right);
}

// Marks the session as signed in without a sign-in answer. setSignedIn then sends the kept status,
// which reaches the server only over a connected socket.
void ClientSession::adoptSignedInState(const QString& userId, const QString& userName,
                                       const std::string& rights) {
    m_userId = userId;
    m_userName = userName;
    m_announced.rights = rights;
    setSignedIn(true);
}

void ClientSession::failConnect(const QString& reason) {
    // Runs at most once per attempt, so a socket error and the timeout together produce a single
    // report.
    if (!m_connecting) return;
    m_connecting = false;
    m_connectTimer.stop();
    // Set only around abort, because the abort can run onDisconnected before returning.
    m_closingOnPurpose = true;  // a failed attempt is no lost connection
    m_socket.abort();
    m_closingOnPurpose = false;
    // A failed retry schedules the next one instead of telling the user.
    if (m_relogin) {
        if (!m_kicked) m_reloginTimer.start(kReloginIntervalMs);
        return;  // signing in again fails silently and tries again later
    }
    Q_EMIT connectFailed(reason);
}

void ClientSession::onConnectTimeout() {
    failConnect(peerName() + ": " + tr("no answer within 10 seconds"));
}

// A connection this side closes is not lost: nothing signs in again because of it.
void ClientSession::closeConnection() {
    m_connecting = false;
    m_connectTimer.stop();
    // Set only while aborting, so a later genuine loss still starts signing in again.
    m_closingOnPurpose = true;
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.abort();
    m_closingOnPurpose = false;
    if (m_signedIn) setSignedIn(false);
}

void ClientSession::onDisconnected() {
    // Captured first because failConnect clears m_connecting.
    const bool wasConnecting = m_connecting;
    // The first try goes at once, and is under way before anyone hears of the loss.
    if (!wasConnecting && !m_closingOnPurpose && !m_kicked && !m_userId.isEmpty()) m_reloginTimer.start(0);
    if (m_signedIn) setSignedIn(false);
    if (wasConnecting) return failConnect(peerName() + ": " + tr("the connection was closed"));
}

bool ClientSession::signingInAgain() const {
    // True while a retry is waiting on its timer or a retry's connection is under way.
    return !m_kicked && (m_reloginTimer.isActive() || (m_connecting && m_relogin));
}

// Closing runs the end of the connection, which would start signing in again: stop that after.
// What signing out still says (the ends of calls) goes over the connection, ahead of its end and
// without waiting for the acknowledgement of earlier bytes.
void ClientSession::signOut() {
    if (m_signedIn) {
        // LowDelayOption turns off Nagle batching, so the final call records are written out at
        // once.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The flag is true only while signingOut is emitted, so records sent from its handlers go
        // over the connection.
        m_signingOut = true;
        Q_EMIT signingOut();
        m_signingOut = false;
        m_socket.flush();
    }
    closeConnection();
    // The relogin timer is stopped after closing, since the close itself can schedule a retry.
    m_reloginTimer.stop();
}

void ClientSession::keepAlive() {
    if (m_signedIn) send(buildAlive());
}

void ClientSession::setOwnStatus(const std::string& status) {
    // Offline is never kept, so the last real status survives a sign-out and a lost connection.
    // Example: "away" chosen while disconnected is stored and sent at the next sign-in.
    if (status != kStatusOffline) m_ownStatus = status;
    if (m_signedIn && status != kStatusOffline) send(buildStatus({toWire(m_userId), m_ownStatus}));
}

void ClientSession::setSignedIn(bool value) {
    m_signedIn = value;
    if (value) {
        // A successful sign-in clears any earlier kick, so a later lost connection retries again.
        m_kicked = false;
        m_reloginTimer.stop();
        setOwnStatus(m_ownStatus);  // restores the status of before a lost connection
    }
    Q_EMIT signedInChanged(value);
}

}  // namespace kro::client
