/*
 * Tests CallControl end to end. A ServerProcess with four accounts runs for the whole class, and
 * before each test function init signs in fresh Phone clients for alice and bob, which cleanup
 * destroys again. Each Phone speaks its own tone and records what it plays, so a test can tell
 * from pitch and level who was heard; video tests compare received pictures with those taken.
 * Other tests forge records from a stray socket to see which are dropped and how few datagrams
 * they cause. One drives two VoiceCall objects on a media thread through LossyPath, a relay that
 * loses, repeats and reorders datagrams.
 */
#include "client/calls/CallControl.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "ServerProcess.h"
#include "SpeechAnalysis.h"
#include "client/calls/VoiceCall.h"
#include "client/core/ClientSession.h"
#include "client/core/LocalStore.h"
#include "client/platform/RecordingAudioOutput.h"
#include "client/platform/SyntheticAudioInput.h"
#include "client/platform/SyntheticCamera.h"
#include "protocol/UdpRecords.h"
#include "protocol/qt/QtBytes.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// The longest any single wait in these tests lasts before it counts as failed.
constexpr int kWaitMs = 10000;
// The peak of each synthetic tone; expectTone expects the played level at kAmplitude / sqrt(2),
// about 5657, the RMS of a sine with that peak.
constexpr double kAmplitude = 8000;

// A signed-in client with a tone for a microphone and a speaker that keeps what it played.
struct Phone {
    // The store is opened and the UDP port bound before CallControl is built on the session.
    Phone(std::uint16_t port, const QString& user, double hertz) : user(user), port(port), hertz(hertz) {
        store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr);
        session.start();
        session.bindUdpPort();
        AudioDevices devices{[hertz] { return std::make_unique<SyntheticAudioInput>(SyntheticAudioInput::tone(hertz, kAmplitude)); },
                             [this] {
                                 auto output = std::make_unique<RecordingAudioOutput>();
                                 speaker = output.get();
                                 return output;
                             }};
        calls = std::make_unique<CallControl>(session, std::move(devices),
                                              [] { return std::unique_ptr<Camera>(std::make_unique<SyntheticCamera>()); });
        // Each notice is kept as its prefix followed by its key, the joined form the tests look
        // for.
        QObject::connect(calls.get(), &CallControl::notice, calls.get(),
                         [this](const QString&, const QString& prefix, const QString& key) { notices << prefix + key; });
        // Counts every invitation, so a repeated one can be told from the first.
        QObject::connect(calls.get(), &CallControl::invited, calls.get(), [this] { ++invitations; });
        QObject::connect(calls.get(), &CallControl::pictureTaken, calls.get(),
                         [this](const QString&, const QImage& picture) { taken << picture; });
        QObject::connect(calls.get(), &CallControl::pictureReceived, calls.get(),
                         [this](const QString&, const QImage& picture) { received << picture; });
    }
    bool signIn(const ConnectionSettings& connection) {
        session.signIn(user, "pw", connection);
        // Probed: the server's addresses are known before a call needs them.
        return QTest::qWaitFor([this] { return session.signedIn() && session.ftpAccess().has_value(); }, kWaitMs);
    }
    // The server on this machine, at the port the Phone was made with.
    bool signIn() { return signIn({"127.0.0.1", port}); }
    bool reaches(const QString& peer, CallState state) {
        return QTest::qWaitFor([&] { return calls->state(peer) == state; }, kWaitMs);
    }
    // A copy of what the speaker has played so far; empty while no output exists.
    std::vector<std::int16_t> played() const { return speaker ? speaker.load()->played() : std::vector<std::int16_t>{}; }

    QString user;
    std::uint16_t port;
    double hertz;
    // Members are destroyed in reverse order of declaration: calls before session, session before
    // store, and the temporary folder after the store.
    QTemporaryDir dir;
    LocalStore store;
    ClientSession session{store};
    std::unique_ptr<CallControl> calls;
    std::atomic<RecordingAudioOutput*> speaker{nullptr};
    QStringList notices;
    int invitations = 0;
    QList<QImage> taken;
    QList<QImage> received;
};

// Peak signal to noise of two pictures of one size, over their red, green and blue.
double psnr(const QImage& a, const QImage& b) {
    // Both are brought to one 32-bit format so each pixel reads as a QRgb; the caller makes sure
    // the sizes match.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const double red = qRed(p[column]) - qRed(q[column]);
            const double green = qGreen(p[column]) - qGreen(q[column]);
            const double blue = qBlue(p[column]) - qBlue(q[column]);
            squares += red * red + green * green + blue * blue;
        }
    }
    // The mean runs over every channel of every pixel. A mean of 65.025 gives 10 * log10(65025 /
    // 65.025) = 30 dB, the least the video test accepts; identical pictures give 99 instead of an
    // infinite value.
    const double mean = squares / (3.0 * x.width() * x.height());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// How close a received picture comes to the nearest of those that were sent.
double bestPsnr(const QImage& received, const QList<QImage>& sent) {
    // Pictures of another size are skipped; if none has the received size, the result stays 0,
    // below any threshold used here.
    double best = 0;
    for (const QImage& picture : sent) {
        if (picture.size() == received.size()) best = std::max(best, psnr(received, picture));
    }
    return best;
}

// The last second the speaker played carries the other side's tone at its level. The level is the
// median of the frames' levels, so a frame or two bridged while the machine was busy do not count.
void expectTone(const std::vector<std::int16_t>& played, double hertz) {
    // At 8000 samples a second, 12000 samples are 1.5 s and the 8000 checked are the last second.
    QVERIFY2(played.size() >= 12000, "at least 1.5 s played");
    const std::span<const std::int16_t> last(played.data() + played.size() - 8000, 8000);
    QVERIFY2(std::abs(peakHertz(last) - hertz) <= 4, qPrintable(QString::number(peakHertz(last))));
    std::vector<double> frameLevels;
    // 80-sample frames of 10 ms each give 100 levels; nth_element puts the median at index 50
    // without sorting the rest.
    for (std::size_t at = 0; at < last.size(); at += 80) frameLevels.push_back(rms(last.subspan(at, 80)));
    std::nth_element(frameLevels.begin(), frameLevels.begin() + frameLevels.size() / 2, frameLevels.end());
    // Relative to the RMS of the sent tone, so 0 dB means the same level, and the band allowed is
    // ±3 dB.
    const double levelDb = 20 * std::log10(frameLevels[frameLevels.size() / 2] / (kAmplitude / std::sqrt(2.0)));
    QVERIFY2(std::abs(levelDb) <= 3, qPrintable(QString::number(levelDb)));
}

// A path between two clients that loses, repeats and reorders datagrams, by chance but the same
// way every run; it can also wipe the sequence numbers, as a sender that does not number would.
class LossyPath {
public:
    struct Faults {
        int lossPercent = 0;
        int duplicatePercent = 0;
        int reorderPercent = 0;
        bool numbered = true;
    };
    // The fixed seed 7 makes the loss, repeat and reorder pattern the same on every run.
    LossyPath(Faults faults, quint16 to) : m_faults(faults), m_to(to), m_chance(7) {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { relay(); });
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    void relay() {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray datagram = m_socket.receiveDatagram().data();
            // Done before any other fault, so held and repeated copies carry the wiped bytes too.
            if (!m_faults.numbered) std::fill(datagram.begin() + 6, datagram.begin() + 12, '\0');
            // Each datagram draws for loss, then, unless lost, for reorder, then, if forwarded,
            // for repeat. Changing this order changes which datagrams meet which fault.
            if (percent() < m_faults.lossPercent) continue;
            // Only one datagram is held at a time; while one waits, later ones go straight out.
            if (percent() < m_faults.reorderPercent && m_held.isEmpty()) {
                m_held = datagram;  // goes out after the next one
                continue;
            }
            forward(datagram);
            if (percent() < m_faults.duplicatePercent) forward(datagram);
            // The held datagram follows the next forwarded one and its repeat; lost datagrams in
            // between make it wait longer.
            if (!m_held.isEmpty()) forward(std::exchange(m_held, QByteArray()));
        }
    }
    void forward(const QByteArray& datagram) { m_socket.writeDatagram(datagram, QHostAddress::LocalHost, m_to); }
    int percent() { return int(m_chance.bounded(100)); }

    Faults m_faults;
    quint16 m_to;
    QRandomGenerator m_chance;
    QUdpSocket m_socket;
    QByteArray m_held;
};

// One side of a call without the handshake: its speech and the socket it receives on.
// The media thread of a test, ended however the test ends.
struct MediaThread : QThread {
    // Started at once, so objects moved to it run their queued calls from construction on.
    MediaThread() { start(); }
    ~MediaThread() override {
        // quit, then wait: the destructor returns only after the thread's event loop has ended.
        quit();
        wait();
    }
};

struct Speaker {
    // The socket is bound before VoiceCall gets its descriptor. Datagrams are read on this thread
    // and handed to voice, which lives on the media thread.
    Speaker(double hertz, QThread& media) {
        socket.bind(QHostAddress::LocalHost, 0);
        AudioDevices devices{[hertz] { return std::make_unique<SyntheticAudioInput>(SyntheticAudioInput::tone(hertz, kAmplitude)); },
                             [this] {
                                 auto output = std::make_unique<RecordingAudioOutput>();
                                 speaker = output.get();
                                 return output;
                             }};
        voice = new VoiceCall("{00000000-0000-0000-0000-00000000CA11}", socket.socketDescriptor(), std::move(devices));
        voice->moveToThread(&media);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                const QByteArray datagram = socket.receiveDatagram().data();
                AudioRec rec;
                ByteView frames;
                // Datagrams that parseAudio rejects are dropped; the rest pass their frames and
                // their sequence number, which may be absent, to receive.
                if (parseAudio(asBytes(datagram), rec, frames))
                    voice->receive(frames, rec.sequence);
            }
        });
    }
    ~Speaker() {
        // voice is deleted on its own thread, and this call waits until that is done, so the media
        // thread must still be running at this point.
        QMetaObject::invokeMethod(voice, [call = voice] { delete call; }, Qt::BlockingQueuedConnection);
    }
    // Queued to the media thread, where voice lives.
    void start() { QMetaObject::invokeMethod(voice, &VoiceCall::start); }

    QUdpSocket socket;
    VoiceCall* voice;
    std::atomic<RecordingAudioOutput*> speaker{nullptr};
};

}  // namespace

class CallTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The users exist before the server starts; mute gets a rights string under which startCall
    // answers NoRight.
    void initTestCase() {
        server.addUser("alice", "pw");
        server.addUser("bob", "pw");
        server.addUser("carol", "pw");
        server.addUser("mute", "pw", {"--rights", "00000000"});
        QVERIFY(server.start());
    }
    void init() {
        // Different tones, so each side can tell by pitch that it hears the other and not itself.
        alice = std::make_unique<Phone>(server.port(), "alice", 440);
        bob = std::make_unique<Phone>(server.port(), "bob", 1000);
        QVERIFY(alice->signIn());
        QVERIFY(bob->signIn());
    }
    // bob is destroyed first, then alice.
    void cleanup() {
        bob.reset();
        alice.reset();
    }

    void aCallCarriesEachSidesToneUntilHangUp() {
        QCOMPARE(alice->calls->startCall("bob", "bob", CallMedia::Voice), CallControl::StartResult::Started);
        QCOMPARE(alice->calls->state("bob"), CallState::Inviting);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        QCOMPARE(bob->invitations, 1);
        QVERIFY(bob->calls->accept("alice"));
        QVERIFY(alice->reaches("bob", CallState::Active));
        QVERIFY(bob->reaches("alice", CallState::Active));
        // 2.5 s of speech covers expectTone's 1.5 s, with a margin for the handshake.
        QTest::qWait(2500);
        const auto bobHeard = bob->played();
        const auto aliceHeard = alice->played();
        expectTone(bobHeard, 440);
        expectTone(aliceHeard, 1000);
        // On one machine the direct acceptance wins over the one through the server.
        QVERIFY(QTest::qWaitFor([this] { return alice->calls->mediaPeer("bob")->direct; }, kWaitMs));
        // Each side sends media to the other's own bound UDP port.
        QCOMPARE(alice->calls->mediaPeer("bob")->port, bob->session.localUdpPort());
        QCOMPARE(bob->calls->mediaPeer("alice")->port, alice->session.localUdpPort());
        QVERIFY(alice->notices.contains("s_voipstart"));

        alice->calls->hangUp("bob");
        // The side that hangs up is idle at once; the other follows when the end reaches it.
        QCOMPARE(alice->calls->state("bob"), CallState::Idle);
        QVERIFY(bob->reaches("alice", CallState::Idle));
        QVERIFY(bob->notices.contains("s_voipend"));
        QVERIFY(alice->notices.contains("s_voipend"));
        QVERIFY(!alice->calls->anyActive());
    }

    void aVideoCallCarriesPicturesBesideSpeech() {
        if (!qEnvironmentVariableIsEmpty("KRO_VIDEO_CODEC_LIBRARY")) QSKIP("the codec is hidden in this run");
        QCOMPARE(alice->calls->startCall("bob", "bob", CallMedia::Video), CallControl::StartResult::Started);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        QCOMPARE(bob->calls->media("alice"), CallMedia::Video);
        bob->calls->accept("alice");
        QVERIFY(alice->reaches("bob", CallState::Active));
        QVERIFY(bob->reaches("alice", CallState::Active));
        // 20 pictures each way before checking, then a second more of speech.
        QVERIFY(QTest::qWaitFor([this] { return bob->received.size() >= 20 && alice->received.size() >= 20; }, kWaitMs));
        QTest::qWait(1000);
        const auto bobHeard = bob->played();
        expectTone(bobHeard, 440);
        for (Phone* side : {bob.get(), alice.get()}) {
            const Phone* other = side == bob.get() ? alice.get() : bob.get();
            // Only the last picture counts: it is compared with the closest of those the other
            // side took and must reach 30 dB.
            const QImage last = side->received.last();
            QCOMPARE(last.size(), QSize(160, 120));
            const double quality = bestPsnr(last, other->taken);
            QVERIFY2(quality >= 30, qPrintable(QString::number(quality)));
        }
        QVERIFY(alice->notices.contains("s_camStart"));
        bob->calls->hangUp("alice");
        QVERIFY(alice->reaches("bob", CallState::Idle));
        QVERIFY(alice->notices.contains("s_camend"));
        QVERIFY(bob->notices.contains("s_camend"));
    }

    // The codec is looked for once per program: a run of its own hides it.
    void videoWithoutTheCodecLeavesSpeech() {
        // Without the variable this is the parent run. It starts the test program again for this
        // function alone, with KRO_VIDEO_CODEC_LIBRARY naming a library the test treats as absent.
        if (qEnvironmentVariableIsEmpty("KRO_VIDEO_CODEC_LIBRARY")) {
            // The child's clients need UDP ports of the few the client may take.
            bob.reset();
            alice.reset();
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("KRO_VIDEO_CODEC_LIBRARY", "libkro-no-such-codec.so.4");
            child.setProcessEnvironment(environment);
            // Output is merged so that a failing child's whole log shows in the failure message.
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {"videoWithoutTheCodecLeavesSpeech"});
            QVERIFY(child.waitForFinished(120000));
            QVERIFY2(child.exitCode() == 0, child.readAll().constData());
            return;
        }
        // The child's own run: init has signed alice and bob in anew.
        alice->calls->startCall("bob", "bob", CallMedia::Video);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        bob->calls->accept("alice");
        QVERIFY(alice->reaches("bob", CallState::Active));
        QVERIFY(bob->reaches("alice", CallState::Active));
        QTest::qWait(2500);
        const auto bobHeard = bob->played();
        expectTone(bobHeard, 440);
        // Speech must still flow while both sides report video as unavailable and bob gets no
        // pictures.
        const auto unavailable = [](const Phone& phone) {
            return std::any_of(phone.notices.begin(), phone.notices.end(),
                               [](const QString& text) { return text.startsWith("Video is unavailable"); });
        };
        QVERIFY2(unavailable(*alice), qPrintable(alice->notices.join(" | ")));
        QVERIFY(unavailable(*bob));
        QVERIFY(bob->received.isEmpty());
        alice->calls->hangUp("bob");
    }

    void aDeclineEndsTheInvitationOnBothSides() {
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        // Declining makes bob idle at once; alice follows once the decline reaches her.
        bob->calls->decline("alice");
        QCOMPARE(bob->calls->state("alice"), CallState::Idle);
        QVERIFY(alice->reaches("bob", CallState::Idle));
        QVERIFY(alice->notices.contains("bobs_decline"));
    }

    void theInviterStoppingFirstClosesTheInvitation() {
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        // Hanging up while still inviting also ends the invitation at bob.
        alice->calls->hangUp("bob");
        QVERIFY(bob->reaches("alice", CallState::Idle));
        QVERIFY(bob->notices.contains("s_voipend"));
    }

    void aSecondInvitationReplacesTheFirst() {
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        // The repeat counts as a new invitation, yet bob stays Invited, and accepting it starts
        // the call.
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(QTest::qWaitFor([this] { return bob->invitations == 2; }, kWaitMs));
        QCOMPARE(bob->calls->state("alice"), CallState::Invited);
        bob->calls->accept("alice");
        QVERIFY(alice->reaches("bob", CallState::Active));
        QVERIFY(bob->reaches("alice", CallState::Active));
        bob->calls->hangUp("alice");
        QVERIFY(alice->reaches("bob", CallState::Idle));
    }

    void acceptingWhileAnotherCallTalksSendsNothing() {
        Phone carol(server.port(), "carol", 700);
        QVERIFY(carol.signIn());
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        bob->calls->accept("alice");
        QVERIFY(bob->reaches("alice", CallState::Active));

        carol.calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("carol", CallState::Invited));
        // accept refuses while another call is active, and nothing goes to carol: 500 ms later she
        // is still inviting.
        QVERIFY(!bob->calls->accept("carol"));
        QTest::qWait(500);
        QCOMPARE(bob->calls->state("carol"), CallState::Invited);
        QCOMPARE(carol.calls->state("bob"), CallState::Inviting);  // nothing reached the inviter
        QCOMPARE(bob->calls->state("alice"), CallState::Active);
        // A pending invitation does not block carol's next one, while alice, who is active with
        // bob, gets Busy.
        QCOMPARE(carol.calls->startCall("alice", "alice", CallMedia::Voice), CallControl::StartResult::Started);
        QCOMPARE(alice->calls->startCall("carol", "carol", CallMedia::Voice), CallControl::StartResult::Busy);
    }

    void anUnansweredCallStopsRinging() {
        // The invited side gives up first here, so each side's own limit is seen.
        alice->calls->setLimits(std::chrono::milliseconds(2000), CallControl::kHandshakeLimit);
        bob->calls->setLimits(std::chrono::milliseconds(1000), CallControl::kHandshakeLimit);
        QSignalSpy rings(alice->calls.get(), &CallControl::ring);
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        QVERIFY(alice->reaches("bob", CallState::Idle));
        QVERIFY(alice->notices.contains("s_callnoanswer"));
        QVERIFY(bob->reaches("alice", CallState::Idle));
        QVERIFY(bob->notices.contains("s_callmissed"));
        QVERIFY(!rings.isEmpty());
        // The second argument of the first ring signal names the sound.
        QCOMPARE(rings.first().at(1).toString(), QStringLiteral("Call.wav"));
    }

    void withoutTheRightNothingIsSent() {
        Phone mute(server.port(), "mute", 500);
        QVERIFY(mute.signIn());
        // 300 ms after the refusal, bob has still seen no invitation.
        QCOMPARE(mute.calls->startCall("bob", "bob", CallMedia::Voice), CallControl::StartResult::NoRight);
        QTest::qWait(300);
        QCOMPARE(bob->invitations, 0);
    }

    // A signed-in user may name any addresses in its invitation; the acceptance goes to a few
    // plain addresses only.
    void aForgedAddressListGetsAFewDatagramsAtMost_data() {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("expected");
        // All six are loopback addresses, so at most kMostDirectTargets of them get a datagram.
        QTest::newRow("six plain addresses") << QString() << 6 << int(CallControl::kMostDirectTargets);
        // Three plain addresses follow a group, a broadcast and an all-zero address: only the
        // three plain ones are reached.
        QTest::newRow("group and broadcast addresses skipped")
            << QStringLiteral("224.0.0.1:9;255.255.255.255:9;0.0.0.0:9;") << 3 << 3;
    }
    void aForgedAddressListGetsAFewDatagramsAtMost() {
        QFETCH(QString, groups);
        QFETCH(int, listed);
        QFETCH(int, expected);
        std::vector<std::unique_ptr<QUdpSocket>> targets;
        std::string list = groups.toStdString();
        for (int i = 0; i < listed; ++i) {
            targets.push_back(std::make_unique<QUdpSocket>());
            QVERIFY(targets.back()->bind(QHostAddress::LocalHost, 0));
            // Each target has its own loopback port, listed as host:port followed by a semicolon.
            list += "127.0.0.1:" + std::to_string(targets.back()->localPort()) + ";";
        }
        // The test requires the whole list to fit within 100 characters.
        QVERIFY(list.size() <= 100);
        AvInviteRec invite;
        invite.callId = "{00000000-0000-0000-0000-000000000001}";
        invite.senderId = "alice";
        invite.senderName = "alice";
        invite.addressList = list;
        invite.receiverId = "bob";
        invite.receiverName = "bob";
        // Sent through the session rather than CallControl, so the forged list goes out as built.
        alice->session.sendCallRecord(buildAvInvite(invite), ClientSession::CallRoute::Invite);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        bob->calls->accept("alice");
        // Everything the targets received within 500 ms of the acceptance is counted, whatever its
        // content.
        QTest::qWait(500);
        int received = 0;
        for (const auto& target : targets) {
            while (target->hasPendingDatagrams()) {
                target->receiveDatagram();
                ++received;
            }
        }
        QCOMPARE(received, expected);
    }

    void recordsForSomebodyElseAndMediaFromStrangersAreDropped() {
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        bob->calls->accept("alice");
        QVERIFY(alice->reaches("bob", CallState::Active));
        QVERIFY(bob->reaches("alice", CallState::Active));
        // Kept to check later that the stranger did not move bob's media.
        const auto peerBefore = bob->calls->mediaPeer("alice");

        // The call's id and where alice's numbering stands, as a stranger on the path would see.
        std::string callId;
        std::uint32_t sequence = 0;
        QObject context;
        // Each audio datagram bob receives updates the call id and alice's sequence number, which
        // is 0 when the datagram has none.
        QObject::connect(&bob->session, &ClientSession::callDatagramReceived, &context, [&](const QByteArray& datagram) {
            AudioRec rec;
            ByteView frames;
            if (!parseAudio(asBytes(datagram), rec, frames))
                return;
            callId = rec.callId;
            sequence = rec.sequence.value_or(0);
        });
        QVERIFY(QTest::qWaitFor([&] { return !callId.empty(); }, kWaitMs));

        QUdpSocket stranger;
        stranger.bind(QHostAddress::LocalHost, 0);
        const auto sentBefore = alice->calls->voice()->counts().sent;
        const auto takenBefore = bob->calls->voice()->counts().received;
        // Numbers a little ahead of alice's, which the jitter buffer would take from her.
        for (std::uint32_t i = 30; i < 50; ++i) {
            // Twenty datagrams, numbered sequence + 30 to sequence + 49, each with 60 bytes of
            // filler as frames.
            const Buffer noise = buildAudio(callId, Buffer(60, std::byte{0x55}), sequence + i);
            stranger.writeDatagram(toByteArray(noise), QHostAddress::LocalHost, bob->session.localUdpPort());
        }
        // A direct confirmation for somebody else would move bob's media to the stranger.
        AvInviteRec confirm;
        confirm.callId = callId;
        confirm.senderId = "alice";
        confirm.receiverId = "mallory";
        confirm.direct = true;
        // Sent straight to bob's port from the stranger, but addressed to another receiver.
        confirm.kind = static_cast<std::int32_t>(AvInviteKind::Confirm);
        stranger.writeDatagram(toByteArray(buildAvInvite(confirm)), QHostAddress::LocalHost, bob->session.localUdpPort());
        QTest::qWait(300);
        const auto sent = alice->calls->voice()->counts().sent - sentBefore;
        const auto taken = bob->calls->voice()->counts().received - takenBefore;
        // Had bob taken the stranger's 20, taken would exceed alice's sent by far more than 2.
        QVERIFY2(taken <= sent + 2, qPrintable(QStringLiteral("%1 taken, %2 sent by alice").arg(taken).arg(sent)));
        QCOMPARE(bob->calls->mediaPeer("alice")->port, peerBefore->port);
        // Nothing was sent back to the stranger.
        QVERIFY(!stranger.hasPendingDatagrams());
        QCOMPARE(bob->calls->state("alice"), CallState::Active);
    }

    // Acceptances that claim to come from the invited user are confirmed a few times at most.
    void repeatedAcceptancesGetFewConfirmations() {
        std::string callId;
        QObject context;
        // The invitation relayed to bob yields the call id the stranger needs.
        QObject::connect(&bob->session, &ClientSession::callRecordRelayed, &context, [&](const QByteArray& datagram) {
            AvInviteRec record;
            if (parseAvInvite(asBytes(datagram), record))
                callId = record.callId;
        });
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        QVERIFY(!callId.empty());

        QUdpSocket stranger;
        stranger.bind(QHostAddress::LocalHost, 0);
        AvInviteRec accept;
        accept.callId = callId;
        accept.senderId = "bob";
        accept.senderName = "bob";
        accept.receiverId = "alice";
        accept.direct = true;
        accept.kind = static_cast<std::int32_t>(AvInviteKind::Accept);
        // Twenty forged acceptances from one socket, each claiming bob as its sender.
        for (int i = 0; i < 20; ++i)
            stranger.writeDatagram(toByteArray(buildAvInvite(accept)), QHostAddress::LocalHost, alice->session.localUdpPort());
        QTest::qWait(2500);  // the repeats of the confirmation come too
        // Every datagram the stranger received counts as a confirmation.
        int confirmations = 0;
        while (stranger.hasPendingDatagrams()) {
            stranger.receiveDatagram();
            ++confirmations;
        }
        QVERIFY(confirmations >= 1);
        QVERIFY2(confirmations <= 6, qPrintable(QString::number(confirmations)));  // of 20, and the repeats
        alice->calls->hangUp("bob");
    }

    void signingOutEndsTheCallAtTheOtherSide() {
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        bob->calls->accept("alice");
        QVERIFY(bob->reaches("alice", CallState::Active));
        alice->session.signOut();
        // Signing out makes alice idle at once.
        QCOMPARE(alice->calls->state("bob"), CallState::Idle);
        QVERIFY(bob->reaches("alice", CallState::Idle));
        QVERIFY(bob->notices.contains("s_voipend"));
    }

    void aVolumeSetBeforeTheCallHolds() {
        // Set before any call exists; the call made later must pick it up.
        bob->calls->setSpeakerVolume(0);
        alice->calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("alice", CallState::Invited));
        bob->calls->accept("alice");
        QVERIFY(bob->reaches("alice", CallState::Active));
        QTest::qWait(1500);
        const auto heard = bob->played();
        // More than a second was played with every sample silent, while alice still received bob's
        // media.
        QVERIFY(heard.size() > 8000);
        QCOMPARE(rms(heard), 0.0);
        QVERIFY(alice->calls->voice()->counts().received > 0);
    }

    void theSocketSendsNoBroadcasts() {
        // Starts at 1, so the check fails unless getsockopt writes a 0.
        int broadcast = 1;
        socklen_t size = sizeof broadcast;
        QCOMPARE(::getsockopt(int(bob->session.udpDescriptor()), SOL_SOCKET, SO_BROADCAST, &broadcast, &size), 0);
        QCOMPARE(broadcast, 0);
    }

    void speechThroughAFaultyPathHasNoSilentGaps_data() {
        QTest::addColumn<int>("loss");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("reordered");
        QTest::addColumn<bool>("numbered");
        QTest::newRow("5 % lost") << 5 << 0 << 0 << true;
        QTest::newRow("lost, repeated and reordered") << 5 << 5 << 10 << true;
        QTest::newRow("a sender that does not number") << 5 << 0 << 0 << false;
    }
    void speechThroughAFaultyPathHasNoSilentGaps() {
        QFETCH(int, loss);
        QFETCH(int, duplicates);
        QFETCH(int, reordered);
        QFETCH(bool, numbered);
        // Declared before the Speakers so it outlives them: their destructors need the thread
        // running.
        MediaThread media;
        Speaker talker(440, media);
        Speaker listener(1000, media);
        // Only the talker's peer is set, so the path carries speech in one direction, from talker
        // to the listener's socket.
        LossyPath path({loss, duplicates, reordered, numbered}, listener.socket.localPort());
        talker.voice->setPeer(QHostAddress::LocalHost, path.port());
        talker.start();
        listener.start();
        // 5 s of speech through the faulty path.
        QTest::qWait(5000);
        QVERIFY(listener.speaker);
        const auto heard = listener.speaker.load()->played();
        // No run of silence longer than 80 samples, one 10 ms frame, so the losses were bridged;
        // concealed > 0 shows that some were.
        QVERIFY2(longestSilence(heard) <= 80, qPrintable(QString::number(longestSilence(heard))));
        QVERIFY(listener.voice->counts().concealed > 0);
        // The last 2 s must still carry the talker's 440 Hz.
        const std::span<const std::int16_t> last(heard.data() + heard.size() - 16000, 16000);
        QVERIFY2(std::abs(peakHertz(last) - 440) <= 4, qPrintable(QString::number(peakHertz(last))));
    }

    void throughAProxyTheInvitationGoesOverTheConnection() {
        const QByteArray socksPort = qgetenv("KRO_TEST_SOCKS_PORT");
        // Skipped unless a SOCKS server is named.
        if (socksPort.isEmpty()) QSKIP("KRO_TEST_SOCKS_PORT names no SOCKS server (scripts/test-socks starts one)");
        Phone carol(server.port(), "carol", 700);
        // Only carol goes through the proxy; bob stays direct.
        ConnectionSettings viaProxy{"127.0.0.1", server.port()};
        viaProxy.useProxy = true;
        viaProxy.proxyHost = "127.0.0.1";
        viaProxy.proxyPort = socksPort.toUShort();
        QVERIFY(carol.signIn(viaProxy));
        carol.calls->startCall("bob", "bob", CallMedia::Voice);
        QVERIFY(bob->reaches("carol", CallState::Invited));
        bob->calls->accept("carol");
        QVERIFY(carol.reaches("bob", CallState::Active));
        QVERIFY(bob->reaches("carol", CallState::Active));
        carol.calls->hangUp("bob");
        QVERIFY(bob->reaches("carol", CallState::Idle));
    }

private:
    // One server process for all tests, started in initTestCase.
    ServerProcess server;
    std::unique_ptr<Phone> alice;
    std::unique_ptr<Phone> bob;
};

QTEST_GUILESS_MAIN(CallTest)
#include "CallTest.moc"
