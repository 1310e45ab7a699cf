#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <optional>

#include "client/core/SocksHandshake.h"
#include "protocol/Framer.h"
#include "protocol/TextCipher.h"

namespace kro::client {

class LocalStore;

// Where and how the client connects: the server, and the SOCKS proxy when one is used.
struct ConnectionSettings {
    QString server;
    quint16 port = 7412;
    bool useProxy = false;
    SocksVersion proxyVersion = SocksVersion::Socks5;
    QString proxyHost;
    quint16 proxyPort = 1080;
    QString proxyUser;
    QString proxyPassword;
};

// A whole message as the client received it.
struct ServerMessage {
    Command command = Command::Alive;
    Buffer record;
    std::string payload1;
    std::string payload2;
};

// The client's data module: the TCP connection (through a SOCKS proxy when asked), the session
// fields, the cipher, the UDP socket and the timers of signing in again and keeping alive.
// Everything runs on the main thread, driven by socket signals and timers; nothing blocks.
class ClientSession : public QObject {
    Q_OBJECT
public:
    // A connect, proxy handshake and answer that take longer than this have failed.
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReloginIntervalMs = 10000;
    static constexpr int kAliveIntervalMs = 30000;

    ClientSession(LocalStore& store, QObject* parent = nullptr);
    ~ClientSession() override;

    // The cipher from the pass-phrase setting, and the first free UDP port of 1974..1984.
    void loadSettings();
    bool bindUdpPort();

    // Connects and sends "login"; relogin marks an automatic sign-in again (no directory wanted).
    void signIn(const ConnectionSettings& connection, bool relogin = false);
    void closeConnection();
    void signOut();
    bool connected() const { return m_handshakeDone && m_socket.state() == QAbstractSocket::ConnectedState; }
    bool send(const Buffer& message);

    void setSignedIn(bool value);
    void setOwnStatus(const std::string& status);

    LocalStore& store() { return m_store; }
    const TextCipher& cipher() const { return *m_cipher; }
    QTimer& reloginTimer() { return m_reloginTimer; }
    QTimer& keepAliveTimer() { return m_keepAliveTimer; }
    QTimer& dispatchTimer() { return m_dispatchTimer; }
    const ConnectionSettings& connectionSettings() const { return m_connection; }

    // Session fields.
    QString userId;
    QString userName;
    QString password;
    std::string myStatus = "Online";
    std::string rights;
    bool signedIn = false;
    bool kicked = false;
    bool encryptMsg = false;
    int maxFileSizeMb = 0;
    bool fileLimitOn = false;
    int tcpPort = 0;
    int ftpPort = 0;
    int udpPort = 0;
    quint16 localUdpPort = 0;
    std::string serverAddresses;

Q_SIGNALS:
    // The connection could not be made: the reason names the server or the proxy.
    void connectFailed(const QString& reason);
    void signedInChanged(bool signedIn);
    // "faillog": the server refused the user id or password.
    void loginRefused(const QString& reason);
    // "kikout" with a reason worth showing (not the one that follows "faillog").
    void kickedOut(const QString& reason);
    // Every other message, for the dispatcher of the contacts and conversations.
    void messageArrived(const kro::client::ServerMessage& message);
    // The directory and online texts of a "suclog" (the directory is empty for a sign-in again).
    void signInAnswer(const std::string& directory, const std::string& online);

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onConnectTimeout();
    void sendLogin();
    void dispatchPending();
    void dispatch(const Frame& frame);
    void failConnect(const QString& reason);
    QString peerName() const;
    void signInAgain();
    void keepAlive();

    LocalStore& m_store;
    std::unique_ptr<TextCipher> m_cipher;
    QTcpSocket m_socket;
    QUdpSocket m_udp;
    Framer m_framer{FramerSide::Client};
    std::unique_ptr<SocksHandshake> m_handshake;
    bool m_handshakeDone = false;
    bool m_relogin = false;
    bool m_connecting = false;
    ConnectionSettings m_connection;
    QTimer m_connectTimer;
    QTimer m_reloginTimer;
    QTimer m_keepAliveTimer;
    QTimer m_dispatchTimer;
};

}  // namespace kro::client

Q_DECLARE_METATYPE(kro::client::ServerMessage)
