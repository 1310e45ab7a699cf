#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/FileTransfer.h"
#include "client/core/ServerAddresses.h"
#include "client/core/SessionValues.h"
#include "client/core/SocksHandshake.h"

namespace kro {
class Framer;
class TextCipher;
class WireCodec;
struct Frame;
}  // namespace kro

namespace kro::client {

class LocalStore;

// The one object that speaks the protocol: the TCP connection (through a SOCKS proxy when asked),
// the session's state, the cipher and the code page, the UDP socket and the timers of signing in
// again and keeping alive. Windows act through its methods and see what the server says through
// its signals, as decoded, deciphered Qt values. Everything runs on the main thread, driven by
// socket signals and timers; nothing blocks.
class ClientSession : public QObject {
    Q_OBJECT
public:
    // A connect, proxy handshake and answer that take longer than this have failed.
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReloginIntervalMs = 10000;
    static constexpr int kAliveIntervalMs = 30000;
    // How long a password or details change waits for the server's echo.
    static constexpr int kChangeAnswerMs = 10000;

    explicit ClientSession(LocalStore& store, QObject* parent = nullptr);
    ~ClientSession() override;

    // Reads the cipher pass phrase and the code page, and starts keeping the connection alive.
    void start();
    // The first free UDP port of 1974..1984.
    bool bindUdpPort();
    quint16 localUdpPort() const { return m_localUdpPort; }

    // Connects and sends "login".
    void signIn(const QString& userId, const QString& password, const ConnectionSettings& connection);
    // Ends the connection and does not sign in again by itself.
    void signOut();
    void setOwnStatus(const std::string& status);
    bool sendChat(const OutgoingChat& chat, const QString& receiverId, const QString& receiverName);
    bool sendMultChat(const OutgoingChat& chat, const QString& multiChatId, const QStringList& members);
    bool sendFileNotice(const FileNotice& notice);
    // How the file store is reached now: nothing until a probe of the server was answered.
    std::optional<FtpAccess> ftpAccess() const;
    bool changePassword(const QString& newPassword);
    // An empty birthday keeps the stored one.
    bool changeDetails(const Details& details);

    // Calls. A record meant for the server goes to the host its route names at the server's UDP
    // port; through a proxy, whose path may carry no UDP at all, it goes over the connection,
    // with the address at which the server saw this machine's UDP socket written in.
    enum class CallRoute { Invite, SignInHost };
    void sendCallRecord(Buffer datagram, CallRoute route);
    // A datagram from the UDP socket to a host given as text (an address or a name).
    void sendDatagram(const QByteArray& datagram, const QString& host, quint16 port);
    // The host of the connection, as the server's records stand for it.
    QString signInHost() const;
    // This machine's IPv4 addresses, loopback last: what call records list.
    std::vector<std::string> callAddresses() const;
    // For sending media from another thread: the UDP socket's descriptor, -1 without one.
    qintptr udpDescriptor() const;
    std::string toWire(const QString& text) const;
    QString fromWire(std::string_view bytes) const;

    // Why the server would refuse this password, in the words to show; nothing when it is fine.
    std::optional<QString> passwordProblem(const QString& password) const;
    // A new id for a multi-user conversation.
    static QString newConversationId();
    // The own id as the server stores it, and the name shown for it.
    void adoptOwnIdentity(const QString& userId, const QString& userName);

    LocalStore& store() const { return m_store; }
    bool signedIn() const { return m_signedIn; }
    // The server threw this session out: it does not sign in again by itself.
    bool kicked() const { return m_kicked; }
    bool connected() const;
    // A lost connection is being made again, now or at the next try.
    bool signingInAgain() const;
    const QString& userId() const { return m_userId; }
    const QString& userName() const { return m_userName; }
    const QString& password() const { return m_password; }
    const std::string& ownStatus() const { return m_ownStatus; }
    bool hasRight(Right right) const;
    const std::string& rights() const { return m_announced.rights; }
    const SignInFacts& announced() const { return m_announced; }
    const ConnectionSettings& connectionSettings() const { return m_connection; }

Q_SIGNALS:
    // The connection could not be made: the reason names the server or the proxy.
    void connectFailed(const QString& reason);
    void signedInChanged(bool signedIn);
    // "faillog": the server refused the user id or password.
    void signInRefused(const QString& reason);
    // "kikout" with a reason worth showing (not the one that follows "faillog").
    void kickedOut(const QString& reason);
    // The directory and online texts of the sign-in answer (no directory for a sign-in again).
    void directoryReceived(const std::string& directoryText, const std::string& onlineText);
    void presenceChanged(const QString& userId, const std::string& status);
    void chatReceived(const kro::client::ReceivedChat& chat);
    void multChatReceived(const kro::client::ReceivedMultChat& chat);
    void fileOffered(const kro::client::FileOffer& offer);
    // The server took the own password or details.
    void passwordConfirmed();
    void detailsConfirmed(const kro::client::Details& details);
    // The server did not echo a password or details change in time: it was not stored.
    void changeUnanswered();
    // Signing out now, while the connection still carries what ends the calls.
    void signingOut();
    // A call datagram ("avinvite", "audio", "video") as it came to the UDP socket.
    void callDatagramReceived(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    // A call record the server relayed over the connection (275 bytes, header included).
    void callRecordRelayed(const QByteArray& datagram);

protected:
    // A signed-in state without a server, for windows that are tried on their own.
    void adoptSignedInState(const QString& userId, const QString& userName, const std::string& rights);
    void takeRights(const std::string& rights) { m_announced.rights = rights; }
    void setChangeAnswerLimit(int ms) {
        m_passwordAnswerTimer.setInterval(ms);
        m_detailsAnswerTimer.setInterval(ms);
    }

private:
    void signInAgain();
    void connectTo(bool relogin);
    void closeConnection();
    void setSignedIn(bool value);
    bool send(const Buffer& message);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onConnectTimeout();
    void sendLogin();
    void dispatchPending();
    void dispatch(const Frame& frame);
    void takeSignInAnswer(const Frame& frame);
    void deliverChat(const Frame& frame);
    void deliverMultChat(const Frame& frame);
    void offerFile(const Frame& frame);
    void sendProbes();
    void readDatagrams();
    void confirmPassword(const Frame& frame);
    void confirmDetails(const Frame& frame);
    void failConnect(const QString& reason);
    void keepAlive();
    QString peerName() const;
    void sendCallRecordOverConnection(Buffer datagram);
    QString plainText(std::string_view wireText) const;
    std::string wireText(const QString& plainText) const;

    LocalStore& m_store;
    std::unique_ptr<TextCipher> m_cipher;
    std::unique_ptr<WireCodec> m_codec;
    QTcpSocket m_socket;
    QUdpSocket m_udp;
    std::unique_ptr<Framer> m_framer;
    std::unique_ptr<SocksHandshake> m_handshake;
    bool m_handshakeDone = false;
    bool m_relogin = false;
    bool m_connecting = false;
    bool m_closingOnPurpose = false;
    ConnectionSettings m_connection;
    QTimer m_connectTimer;
    QTimer m_reloginTimer;
    QTimer m_passwordAnswerTimer;
    QTimer m_detailsAnswerTimer;
    QTimer m_keepAliveTimer;
    QTimer m_dispatchTimer;

    QString m_userId;
    QString m_userName;
    QString m_password;
    std::string m_ownStatus;
    bool m_signedIn = false;
    bool m_kicked = false;
    bool m_signingOut = false;
    SignInFacts m_announced;
    quint16 m_localUdpPort = 0;
    ServerAddresses m_addresses;
    std::vector<std::string> m_localIps;
};

}  // namespace kro::client
