#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace kro::test {

// A minimal SOCKS4A proxy for the tests (Debian's proxies do not speak 4A): reads one request,
// resolves the host name it carries, connects there, answers "granted" and relays both ways.
class Socks4aPeer : public QObject {
    Q_OBJECT
public:
    Socks4aPeer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) serve(client);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString lastHost() const { return m_lastHost; }

private:
    void serve(QTcpSocket* client) {
        auto* target = new QTcpSocket(client);
        auto request = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, this, [this, client, target, request] {
            if (target->state() == QAbstractSocket::ConnectedState) {
                target->write(client->readAll());
                return;
            }
            request->append(client->readAll());
            // VN CD PORT(2) IP(4) USERID NUL HOST NUL
            const int userEnd = request->indexOf('\0', 8);
            const int hostEnd = userEnd < 0 ? -1 : request->indexOf('\0', userEnd + 1);
            if (hostEnd < 0) return;
            const quint16 port = static_cast<quint16>((static_cast<quint8>(request->at(2)) << 8) |
                                                      static_cast<quint8>(request->at(3)));
            m_lastHost = QString::fromLatin1(request->mid(userEnd + 1, hostEnd - userEnd - 1));
            target->connectToHost(m_lastHost, port);
        });
        connect(target, &QTcpSocket::connected, client, [client] {
            client->write(QByteArray("\x00\x5A\x00\x00\x00\x00\x00\x00", 8));
        });
        connect(target, &QTcpSocket::readyRead, client, [client, target] { client->write(target->readAll()); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(target, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    }

    QTcpServer m_server;
    QString m_lastHost;
};

}  // namespace kro::test
