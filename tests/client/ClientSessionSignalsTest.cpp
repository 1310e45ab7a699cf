// Every message the server sends, from the real kroserverd to the signal ClientSession emits, with
// its values decoded: message texts enciphered on the wire or not, in GBK or in UTF-8.
#include "client/core/ClientSession.h"

#include <QDir>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "../server/TestClient.h"
#include "ServerProcess.h"
#include "client/core/LocalStore.h"
#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"

using namespace kro;
using namespace kro::client;
using kro::test::ServerProcess;

namespace {

const QString kChatId = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
const QString kHello = QStringLiteral(u"你好, 世界 /p01");

// One client with its own local store, speaking the given code page.
struct Client {
    Client(const QString& codePage, const QString& user) : user(user) {
        store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr);
        store.writeSetting(QString(), QStringLiteral("WireCodePage"), codePage);
        session.start();
    }
    bool signIn(std::uint16_t port, const QString& password = QStringLiteral("pw")) {
        session.signIn(user, password, {"127.0.0.1", port});
        return QTest::qWaitFor([this] { return session.signedIn(); }, 10000);
    }
    QTemporaryDir dir;
    LocalStore store;
    ClientSession session{store};
    QString user;
};

std::string encoded(const QString& codePage, const QString& text) {
    QStringEncoder encoder(codePage.toLatin1().constData());
    return QByteArray(encoder.encode(text)).toStdString();
}

// A server with alice, bob and carol, whose first names are Chinese.
std::unique_ptr<ServerProcess> startServer(const QString& codePage, bool encrypt) {
    auto server = std::make_unique<ServerProcess>(
        QStringList{"WireCodePage=" + codePage, QStringLiteral("EncryptMsg=") + (encrypt ? "-1" : "0")});
    server->addUser("alice", "pw", {"--first-name", QStringLiteral(u"爱丽丝")});
    server->addUser("bob", "pw", {"--first-name", QStringLiteral(u"鲍勃")});
    server->addUser("carol", "pw");
    if (!server->start()) return nullptr;
    return server;
}

}  // namespace

class ClientSessionSignalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyServerMessage_data() {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("UTF-8, enciphered") << QStringLiteral("UTF-8") << true;
        QTest::newRow("UTF-8, plain") << QStringLiteral("UTF-8") << false;
        QTest::newRow("GBK, enciphered") << QStringLiteral("GBK") << true;
        QTest::newRow("GBK, plain") << QStringLiteral("GBK") << false;
    }

    void everyServerMessage() {
        QFETCH(QString, codePage);
        QFETCH(bool, encrypt);
        auto server = startServer(codePage, encrypt);
        QVERIFY(server);
        const TextCipher cipher(kDefaultCipherPassPhrase);

        // "faillog": the reason, and no sign-in.
        Client alice(codePage, "alice");
        QSignalSpy refused(&alice.session, &ClientSession::signInRefused);
        alice.session.signIn("alice", "wrong", {"127.0.0.1", server->port()});
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(refused[0][0].toString(), QStringLiteral("invalid password"));

        // "suclog": the announced facts, the own name and the directory, all in Qt's text.
        Client bob(codePage, "bob");
        QSignalSpy bobDirectory(&bob.session, &ClientSession::directoryReceived);
        QVERIFY(bob.signIn(server->port()));
        QCOMPARE(bob.session.userName(), QStringLiteral(u"鲍勃"));
        QCOMPARE(bob.session.announced().encryptMsg, encrypt);
        QCOMPARE(bob.session.announced().tcpPort, int(server->port()));
        QCOMPARE(bobDirectory.size(), 1);
        const QString directory = QString::fromStdString(bobDirectory[0][0].value<std::string>());
        QVERIFY2(directory.contains(QStringLiteral(u"爱丽丝")), qPrintable(directory));

        // "status": another user's presence.
        QSignalSpy presence(&bob.session, &ClientSession::presenceChanged);
        QVERIFY(alice.signIn(server->port()));
        const auto aliceOnline = [&presence] {
            return std::any_of(presence.begin(), presence.end(), [](const QList<QVariant>& change) {
                return change[0].toString() == QStringLiteral("alice") &&
                       change[1].value<std::string>() == "Online";
            });
        };
        QTRY_VERIFY(aliceOnline());

        // "chat": deciphered when the server asks for it, in the code page, with its font.
        test::TestClient carol(server->port());
        carol.send(buildLogin({"carol", cipher.EncryptText("pw"), 1}));
        QVERIFY(carol.receiveCommand(Command::SucLog));
        QSignalSpy chats(&alice.session, &ClientSession::chatReceived);
        const ChatFont font{"clRed", "Courier", 12, true, false, true};
        const QDateTime sent(QDate(2026, 12, 13), QTime(10, 11, 12));
        QVERIFY(bob.session.sendChat({font, kHello, sent}, "alice", QStringLiteral(u"爱丽丝")));
        QVERIFY(bob.session.sendChat({font, kHello, sent}, "carol", "carol"));
        QTRY_COMPARE(chats.size(), 1);
        const auto chat = chats[0][0].value<ReceivedChat>();
        QCOMPARE(chat.senderId, QStringLiteral("bob"));
        QCOMPARE(chat.senderName, QStringLiteral(u"鲍勃"));
        QCOMPARE(chat.receiverName, QStringLiteral(u"爱丽丝"));
        QCOMPARE(chat.text, kHello);
        QCOMPARE(chat.font, font);
        QCOMPARE(chat.sendTime, std::string("2026-12-13 10:11:12"));
        QVERIFY(!chat.offline);
        // What travelled: the text in the code page, enciphered exactly once when asked.
        const auto raw = carol.receiveCommand(Command::Chat);
        QVERIFY(raw);
        const std::string onWire = encrypt ? cipher.DecryptText(raw->payload1) : raw->payload1;
        QCOMPARE(onWire, encoded(codePage, kHello));

        // A text that does not decipher arrives as it came.
        if (encrypt) {
            carol.send(buildChat({"carol", "carol", "alice", "", {}, "2026-12-13 10:11:12"}, "not!cipher"));
            QTRY_COMPARE(chats.size(), 2);
            QCOMPARE(chats[1][0].value<ReceivedChat>().text, QStringLiteral("not!cipher"));
        }

        // "multchat": the member list and the text.
        QSignalSpy multChats(&alice.session, &ClientSession::multChatReceived);
        QVERIFY(bob.session.sendMultChat({font, kHello, sent}, kChatId, {"alice", "bob"}));
        QTRY_COMPARE(multChats.size(), 1);
        const auto multChat = multChats[0][0].value<ReceivedMultChat>();
        QCOMPARE(multChat.multiChatId, kChatId);
        QCOMPARE(multChat.senderName, QStringLiteral(u"鲍勃"));
        QCOMPARE(multChat.memberList, QStringLiteral("alice\r\nbob\r\n"));
        QCOMPARE(multChat.text, kHello);

        // "chgpass" and "chginfo" echoes: the confirmed password and details.
        QSignalSpy password(&alice.session, &ClientSession::passwordConfirmed);
        QVERIFY(alice.session.changePassword(QStringLiteral(u"新密")));
        QTRY_COMPARE(password.size(), 1);
        QCOMPARE(alice.session.password(), QStringLiteral(u"新密"));
        QSignalSpy details(&alice.session, &ClientSession::detailsConfirmed);
        Details own{QStringLiteral(u"爱丽"), QStringLiteral(u"王")};
        own.city = QStringLiteral(u"北京");
        QVERIFY(alice.session.changeDetails(own));
        QTRY_COMPARE(details.size(), 1);
        QCOMPARE(details[0][0].value<Details>(), own);

        // A stored message comes after the sign-in answer, marked offline. Bob writes once the
        // server has seen Alice go: a chat written to a socket the peer is closing is gone.
        presence.clear();
        alice.session.signOut();
        QTRY_VERIFY(std::any_of(presence.begin(), presence.end(), [](const QList<QVariant>& change) {
            return change[0].toString() == "alice" && change[1].value<std::string>() == "Offline";
        }));
        QVERIFY(bob.session.sendChat({font, QStringLiteral(u"稍后"), sent}, "alice", "alice"));
        QTest::qWait(300);
        QVERIFY(alice.signIn(server->port(), QStringLiteral(u"新密")));
        QTRY_COMPARE(chats.size(), encrypt ? 3 : 2);
        const auto stored = chats.last()[0].value<ReceivedChat>();
        QCOMPARE(stored.text, QStringLiteral(u"稍后"));
        QVERIFY(stored.offline);

        // "kikout": the reason, and the session does not come back by itself.
        QSignalSpy kicked(&bob.session, &ClientSession::kickedOut);
        Client again(codePage, "bob");
        QVERIFY(again.signIn(server->port()));
        QTRY_COMPARE(kicked.size(), 1);
        QCOMPARE(kicked[0][0].toString(),
                 QStringLiteral("You have been signed out because you sign in at another location."));
        QVERIFY(!bob.session.signedIn());
        QVERIFY(bob.session.kicked());
    }

    // Both programs must share the code page: a UTF-8 client reads a GBK server's names as garbage.
    void aUtf8ClientOfAGbkServerSeesOtherLetters() {
        auto server = startServer(QStringLiteral("GBK"), false);
        QVERIFY(server);
        Client bob(QStringLiteral("UTF-8"), "bob");
        QVERIFY(bob.signIn(server->port()));
        QVERIFY(bob.session.userName() != QStringLiteral(u"鲍勃"));
        QVERIFY(bob.session.userName().contains(QChar::ReplacementCharacter));
        QCOMPARE(bob.session.userName(), QString::fromUtf8(QByteArray::fromStdString(
                                             encoded(QStringLiteral("GBK"), QStringLiteral(u"鲍勃")))));
    }
};

QTEST_MAIN(ClientSessionSignalsTest)
#include "ClientSessionSignalsTest.moc"
