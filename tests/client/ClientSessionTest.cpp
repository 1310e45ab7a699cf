/*
 * Tests the client session and its local store without any window. It checks settings rows and
 * remembered passwords in the SQL-backed store, and it checks the SOCKS handshake bytes one step
 * at a time. It also signs in against a real server process that each test starts: directly,
 * through SOCKS proxies, or through a local SOCKS4a peer. Every Client gets a fresh store database
 * in its own temporary folder and starts its session before signing in. Sign-in, refusal and
 * reconnection arrive asynchronously, so the server tests wait with signal spies and QTRY macros.
 * The SOCKS-server tests skip unless KRO_TEST_SOCKS_PORT names a port; the port after it is
 * expected to demand a password.
 */
#include "client/core/ClientSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "../server/TestClient.h"
#include "ServerProcess.h"
#include "Socks4aPeer.h"
#include "client/core/LocalStore.h"
#include "client/core/SocksHandshake.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"

using namespace kro;
using namespace kro::client;
using kro::test::ServerProcess;
using kro::test::freeTcpPort;

namespace {

// Lets expected protocol bytes be written as small integer literals. Each value is cast to
// std::byte, so the values are meant to stay within 0 to 255.
Buffer bytes(std::initializer_list<int> values) {
    Buffer out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// A client session with its own local store.
struct Client {
    // The store is opened before the session starts. Null user or password pointers become null
    // QStrings, which the UDP-port test relies on when it signs in nobody.
    explicit Client(const char* user = nullptr, const char* password = nullptr) : m_user(user), m_password(password) {
        QString error;
        store.open(QDir(dir.path()).filePath("KROClient.db"), &error);
        session.start();
    }
    // Sends the credentials given at construction together with the caller's connection settings.
    void signIn(const ConnectionSettings& connection) { session.signIn(m_user, m_password, connection); }

    // Members are built in declaration order, so the folder and the store exist before
    // session{store} binds to the store. They are destroyed in reverse, so the session goes before
    // its store.
    QTemporaryDir dir;
    LocalStore store;
    ClientSession session{store};
    QString m_user;
    QString m_password;
};

// Connection settings for the loopback server with no proxy. The remaining ConnectionSettings
// fields keep their defaults.
ConnectionSettings direct(std::uint16_t port) { return {"127.0.0.1", port}; }

}  // namespace

class ClientSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Settings are stored per user. The empty user id is the shared slot for connection values
    // such as SERVER, so alice's rows never answer for bob or for the shared slot.
    void settingsReadStoresTheDefaultAndKeepsUsersApart() {
        QTemporaryDir dir;
        LocalStore store;
        QString error;
        QVERIFY2(store.open(QDir(dir.path()).filePath("c.db"), &error), qPrintable(error));
        QCOMPARE(store.readSetting("alice", "ENTERSEND", "1"), QStringLiteral("1"));
        store.writeSetting("alice", "ENTERSEND", "0");
        QCOMPARE(store.readSetting("alice", "ENTERSEND", "1"), QStringLiteral("0"));
        QCOMPARE(store.readSetting("bob", "ENTERSEND", "1"), QStringLiteral("1"));
        QCOMPARE(store.readSetting("", "ENTERSEND", "x"), QStringLiteral("x"));
        store.writeSetting("", "SERVER", "10.0.0.1");
        QCOMPARE(store.readSetting("", "SERVER", ""), QStringLiteral("10.0.0.1"));
        QCOMPARE(store.readSetting("alice", "SERVER", "none"), QStringLiteral("none"));
        store.writeSetting("alice", "LEAVEMIN", "  ");
        // A blank value counts as missing. The first read returns and stores its default 5, so the
        // next read, with default 9, still gets 5.
        QCOMPARE(store.readSetting("alice", "LEAVEMIN", "5"), QStringLiteral("5"));
        QCOMPARE(store.readSetting("alice", "LEAVEMIN", "9"), QStringLiteral("5"));
        // The database file must not be readable by other users of the machine, because it can
        // hold remembered passwords.
        QVERIFY((QFile::permissions(QDir(dir.path()).filePath("c.db")) & QFile::ReadOther) == 0);
    }

    void duplicateRowsOfAKeyAreRemovedByTheNextRead() {
        QTemporaryDir dir;
        LocalStore store;
        QVERIFY(store.open(QDir(dir.path()).filePath("c.db"), nullptr));
        QSqlQuery insert(store.database());
        QVERIFY(insert.exec("INSERT INTO T_INI (USERID, NAME, CONTENT) VALUES ('alice', 'POPMSG', '0'), "
                            "('alice', 'POPMSG', '1')"));
        // Of the two raw rows, the read returns the first one inserted, 0, not the default 1. It
        // also deletes the extra row, so the count that follows is 1.
        QCOMPARE(store.readSetting("alice", "POPMSG", "1"), QStringLiteral("0"));
        QSqlQuery count(store.database());
        QVERIFY(count.exec("SELECT COUNT(*) FROM T_INI WHERE NAME = 'POPMSG'") && count.next());
        QCOMPARE(count.value(0).toInt(), 1);
    }

    void thePasswordIsKeptOnlyWhileItIsToBeRemembered() {
        QTemporaryDir dir;
        LocalStore store;
        QVERIFY(store.open(QDir(dir.path()).filePath("c.db"), nullptr));
        store.rememberPassword("alice", "secret", true);
        QCOMPARE(store.readSetting("alice", "PASSWD", ""), QStringLiteral("secret"));
        QCOMPARE(store.readSetting("alice", "REMPASSWD", "0"), QStringLiteral("1"));
        // Turning remembering off must delete the stored password row, not just clear REMPASSWD.
        // The query checks that no row anywhere still holds the text.
        store.rememberPassword("alice", "secret", false);
        QSqlQuery rows(store.database());
        QVERIFY(rows.exec("SELECT COUNT(*) FROM T_INI WHERE NAME = 'PASSWD' AND CONTENT = 'secret'") && rows.next());
        QCOMPARE(rows.value(0).toInt(), 0);
        QCOMPARE(store.readSetting("alice", "REMPASSWD", "1"), QStringLiteral("0"));
    }

    void socksHandshakesSpeakEachVersion() {
        SocksHandshake four({SocksVersion::Socks4, "127.0.0.1", 7412, "me", ""});
        // The SOCKS4 connect request holds: version 4, command 1, port 7412 big-endian (0x1C*256 +
        // 0xF4 = 7168 + 244), the IPv4 address, and the user id "me" ended by a NUL.
        QCOMPARE(four.start(), bytes({4, 1, 0x1C, 0xF4, 127, 0, 0, 1, 'm', 'e', 0}));
        Buffer reply;
        // The proxy reply is 8 bytes long, and 90 means granted. The ninth byte, 0x42, already
        // belongs to the server's stream, so it must be kept as leftover, not dropped.
        QCOMPARE(four.feed(bytes({0, 90, 0, 0, 0, 0, 0, 0, 0x42}), reply), SocksHandshake::Step::Done);
        QCOMPARE(four.leftover(), bytes({0x42}));

        SocksHandshake fourA({SocksVersion::Socks4A, "kro.example", 7412, "", ""});
        const Buffer requestA = fourA.start();
        QCOMPARE(Buffer(requestA.begin(), requestA.begin() + 9), bytes({4, 1, 0x1C, 0xF4, 0, 0, 0, 1, 0}));
        QCOMPARE(fourA.feed(bytes({0, 91, 0, 0, 0, 0, 0, 0}), reply), SocksHandshake::Step::Failed);
        QVERIFY(fourA.error().find("rejected") != std::string::npos);

        SocksHandshake five({SocksVersion::Socks5, "kro.example", 7412, "user", "pw"});
        // The greeting offers the single method 2, username and password, because credentials were
        // given.
        QCOMPARE(five.start(), bytes({5, 1, 2}));
        QCOMPARE(five.feed(bytes({5, 2}), reply), SocksHandshake::Step::Send);
        // The credentials sub-negotiation uses version 1, with the user and the password each
        // preceded by its length.
        QCOMPARE(reply, bytes({1, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'}));
        QCOMPARE(five.feed(bytes({1, 0}), reply), SocksHandshake::Step::Send);
        // Address type 3 in the connect request means a domain name, so the proxy receives
        // kro.example without resolving it here.
        QCOMPARE(reply[3], std::byte{3});
        // The 10-byte IPv4 reply arrives in two parts. The first six bytes give NeedMore; the last
        // four, which end with port 7412, complete the handshake.
        QCOMPARE(five.feed(bytes({5, 0, 0, 1, 127, 0}), reply), SocksHandshake::Step::NeedMore);
        QCOMPARE(five.feed(bytes({0, 1, 0x1C, 0xF4}), reply), SocksHandshake::Step::Done);

        SocksHandshake refused({SocksVersion::Socks5, "127.0.0.1", 1, "", ""});
        refused.start();
        QCOMPARE(refused.feed(bytes({5, 0}), reply), SocksHandshake::Step::Send);
        // With no credentials the proxy chooses method 0 and the connect request follows. Reply
        // code 5 in the answer is the target refusing the connection.
        QCOMPARE(refused.feed(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), reply), SocksHandshake::Step::Failed);
        QCOMPARE(QString::fromStdString(refused.error()), QStringLiteral("SOCKS5: connection refused by the target"));

        SocksHandshake wantsPassword({SocksVersion::Socks5, "127.0.0.1", 1, "", ""});
        wantsPassword.start();
        // 0xFF means the proxy accepts none of the offered methods, so the handshake fails at
        // once.
        QCOMPARE(wantsPassword.feed(bytes({5, 0xFF}), reply), SocksHandshake::Step::Failed);
    }

    void signsInDirectlyAndRefusesAWrongPasswordWithoutRetrying() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Client client{"alice", "pw"};
        QSignalSpy signedIn(&client.session, &ClientSession::signedInChanged);
        client.signIn(direct(server.port()));
        QTRY_VERIFY(client.session.signedIn());
        QCOMPARE(client.session.rights(), std::string("11111111"));
        QCOMPARE(client.session.announced().tcpPort, int(server.port()));
        // A successful sign-in remembers the user id in the shared slot, where the next start
        // reads it.
        QCOMPARE(client.store.readSetting("", "USERID", ""), QStringLiteral("alice"));

        Client wrong{"alice", "nope"};
        QSignalSpy refused(&wrong.session, &ClientSession::signInRefused);
        wrong.signIn(direct(server.port()));
        QTRY_COMPARE(refused.count(), 1);
        QCOMPARE(refused.first().first().toString(), QStringLiteral("invalid password"));
        QTRY_VERIFY(wrong.session.kicked());
        QVERIFY(!wrong.session.signingInAgain());
        // Waits past any retry delay to show that a refused password never leads to a second
        // attempt.
        QTest::qWait(300);
        QCOMPARE(refused.count(), 1);
    }

    void aServerThatIsNotThereIsAClearFailure() {
        Client client{"alice"};
        QSignalSpy failed(&client.session, &ClientSession::connectFailed);
        // freeTcpPort gives a port that nothing listens on, so the connection fails. The reason
        // must name the server address.
        client.signIn(direct(freeTcpPort()));
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().startsWith("the server 127.0.0.1:"));
    }

    void signsInThroughEachSocksVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("withPassword");
        QTest::newRow("socks4") << int(SocksVersion::Socks4) << false;
        QTest::newRow("socks5") << int(SocksVersion::Socks5) << false;
        QTest::newRow("socks5_password") << int(SocksVersion::Socks5) << true;
    }

    void signsInThroughEachSocksVersion() {
        QFETCH(int, version);
        QFETCH(bool, withPassword);
        const QByteArray open = qgetenv("KRO_TEST_SOCKS_PORT");
        if (open.isEmpty()) QSKIP("KRO_TEST_SOCKS_PORT names no SOCKS server");
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Client client{"alice", "pw"};
        ConnectionSettings settings = direct(server.port());
        settings.useProxy = true;
        settings.proxyVersion = static_cast<SocksVersion>(version);
        settings.proxyHost = "127.0.0.1";
        // The port after KRO_TEST_SOCKS_PORT is the proxy that demands the krosocks credentials.
        settings.proxyPort = static_cast<quint16>(open.toInt() + (withPassword ? 1 : 0));
        if (withPassword) {
            settings.proxyUser = "krosocks";
            settings.proxyPassword = "sockspw";
        }
        client.signIn(settings);
        QTRY_VERIFY_WITH_TIMEOUT(client.session.signedIn(), 10000);
    }

    void signsInThroughSocks4aWithTheServerNamedByName() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        test::Socks4aPeer proxy;
        Client client{"alice", "pw"};
        // The fields in order are: server host, server port, use proxy, proxy version, proxy host,
        // proxy port. The server is named localhost, so the name must travel through SOCKS4a
        // unresolved.
        ConnectionSettings settings{"localhost", server.port(), true, SocksVersion::Socks4A, "127.0.0.1", proxy.port()};
        client.signIn(settings);
        QTRY_VERIFY_WITH_TIMEOUT(client.session.signedIn(), 10000);
        QCOMPARE(proxy.lastHost(), QStringLiteral("localhost"));  // the proxy resolved the name, not the client
    }

    void aProxyThatRefusesIsNamedInTheFailure() {
        const QByteArray open = qgetenv("KRO_TEST_SOCKS_PORT");
        if (open.isEmpty()) QSKIP("KRO_TEST_SOCKS_PORT names no SOCKS server");
        Client client{"alice"};
        QSignalSpy failed(&client.session, &ClientSession::connectFailed);
        ConnectionSettings settings = direct(freeTcpPort());
        settings.useProxy = true;
        settings.proxyHost = "127.0.0.1";
        settings.proxyPort = static_cast<quint16>(open.toInt() + 1);  // wants a password we do not give
        client.signIn(settings);
        QTRY_COMPARE(failed.count(), 1);
        const QString reason = failed.first().first().toString();
        // The failure names the proxy host and port, then the SOCKS5 stage that failed, so it
        // cannot be mistaken for a server failure.
        QVERIFY2(reason.startsWith(QStringLiteral("the proxy 127.0.0.1:%1: SOCKS5").arg(open.toInt() + 1)), qPrintable(reason));
    }

    void signsInAgainByItselfAfterTheServerComesBackAndRestoresItsStatus() {
        ServerProcess server;
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        QVERIFY(server.start());
        Client client{"alice", "pw"};
        std::vector<std::size_t> directorySizes;
        connect(&client.session, &ClientSession::directoryReceived, this,
                [&directorySizes](const std::string& directory, const std::string&) {
                    directorySizes.push_back(directory.size());
                });
        client.signIn(direct(server.port()));
        QTRY_VERIFY(client.session.signedIn());
        client.session.setOwnStatus("Busy");
        client.session.adoptOwnIdentity("alice", "Alice A.");  // as the directory names her
        // Captured at the moment the loss is announced, to prove that reconnection is already
        // under way when listeners hear of it.
        std::optional<bool> retryingWhenToldOfTheLoss;
        connect(&client.session, &ClientSession::signedInChanged, this, [&](bool signedIn) {
            if (!signedIn) retryingWhenToldOfTheLoss = client.session.signingInAgain();
        });

        server.stop();
        QTRY_VERIFY(!client.session.signedIn());
        QCOMPARE(retryingWhenToldOfTheLoss, std::optional<bool>(true));
        QVERIFY(client.session.signingInAgain());
        QVERIFY(server.start());
        test::TestClient bob(server.port());
        // Bob signs in through the raw test client, with the password enciphered by the default
        // pass phrase. He then watches for alice's status records.
        bob.send(buildLogin({"bob", TextCipher(kDefaultCipherPassPhrase).EncryptText("pw"), 0}));
        QVERIFY(bob.receiveCommand(Command::SucLog).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(client.session.signedIn(), 15000);
        std::optional<test::Received> status;
        // Reads status records, waiting up to 3 seconds for each, until one shows alice as Busy.
        // If none arrives the optional ends up empty and the check below fails.
        while ((status = bob.receiveCommand(Command::Status, std::chrono::milliseconds(3000)))) {
            StatusRec rec;
            decode(status->record, rec);
            if (rec.userId == "alice" && rec.status == "Busy") break;
        }
        QVERIFY2(status.has_value(), "alice came back Busy");
        QCOMPARE(client.session.userName(), QStringLiteral("Alice A."));  // not the answer's first name
        QCOMPARE(directorySizes.size(), std::size_t(2));
        QVERIFY(directorySizes[0] > 0);
        QCOMPARE(directorySizes[1], std::size_t(0));  // signing in again asks for no directory (byte 42 = 1)
    }

    void eachClientBindsItsOwnUdpPortOfTheRange() {
        Client first;
        Client second;
        QVERIFY(first.session.bindUdpPort());
        QVERIFY(second.session.bindUdpPort());
        // The two sessions in one process must both get ports in 1974 to 1984. The second must
        // find a different port from the first.
        QVERIFY(first.session.localUdpPort() >= 1974 && first.session.localUdpPort() <= 1984);
        QVERIFY(second.session.localUdpPort() >= 1974 && second.session.localUdpPort() <= 1984);
        QVERIFY(first.session.localUdpPort() != second.session.localUdpPort());
    }

    void signingOutStopsSigningInAgain() {
        ServerProcess server;
        server.addUser("alice", "pw");
        QVERIFY(server.start());
        Client client{"alice", "pw"};
        client.signIn(direct(server.port()));
        QTRY_VERIFY(client.session.signedIn());
        std::optional<bool> retryingWhenToldOfTheEnd;
        connect(&client.session, &ClientSession::signedInChanged, this,
                [&](bool) { retryingWhenToldOfTheEnd = client.session.signingInAgain(); });
        client.session.signOut();
        QVERIFY(!client.session.signedIn());
        QCOMPARE(retryingWhenToldOfTheEnd, std::optional<bool>(false));  // a chosen end is no lost connection
        // Waits a little longer to show that no reconnection starts afterwards.
        QTest::qWait(200);
        QVERIFY(!client.session.signingInAgain());
    }
};

// The session needs no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(ClientSessionTest)
#include "ClientSessionTest.moc"
