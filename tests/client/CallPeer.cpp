// One side of a call for the address-translation test, run in a network of its own: signs in,
// calls or answers, lets speech flow, then says where its media went and what it heard.
//
//   call_peer --server HOST:PORT --user ID --password PW --hertz F [--call PEER] [--seconds N]
// Prints "signed-in", then "media-peer ADDRESS:PORT direct=0|1" and "heard HERTZ"; exits 0 once
// the call ran.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <functional>

#include "SpeechAnalysis.h"
#include "client/calls/CallControl.h"
#include "client/core/ClientSession.h"
#include "client/core/LocalStore.h"
#include "client/platform/RecordingAudioOutput.h"
#include "client/platform/SyntheticAudioInput.h"

using namespace kro::client;

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

int fail(const char* why) {
    std::fprintf(stderr, "call_peer: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"server", "server", "HOST:PORT"},
                       {"user", "user id", "ID"},
                       {"password", "password", "PW", "pw"},
                       {"hertz", "the tone this side speaks", "F", "440"},
                       {"call", "the user to call; without it, the call is awaited", "PEER"},
                       {"seconds", "how long speech flows", "N", "3"}});
    parser.process(app);
    const QStringList server = parser.value("server").split(':');
    if (server.size() != 2) return fail("--server HOST:PORT");

    QTemporaryDir dir;
    LocalStore store;
    store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr);
    ClientSession session(store);
    session.start();
    if (!session.bindUdpPort()) return fail("no UDP port");
    std::atomic<RecordingAudioOutput*> speaker{nullptr};
    const double hertz = parser.value("hertz").toDouble();
    CallControl calls(session, {[hertz] { return std::make_unique<SyntheticAudioInput>(SyntheticAudioInput::tone(hertz, 8000)); },
                                [&speaker] {
                                    auto output = std::make_unique<RecordingAudioOutput>();
                                    speaker = output.get();
                                    return output;
                                }});
    session.signIn(parser.value("user"), parser.value("password"), {server[0], quint16(server[1].toUInt())});
    if (!waitFor([&] { return session.signedIn() && session.ftpAccess().has_value(); }, 15000))
        return fail("not signed in, or the server's probe was not answered");
    std::printf("signed-in\n");
    std::fflush(stdout);

    QString peer = parser.value("call");
    if (!peer.isEmpty()) {
        // The other side may still be signing in: invite until it rings there.
        if (!waitFor(
                [&] {
                    if (calls.state(peer) == CallState::Idle &&
                        calls.startCall(peer, peer, CallMedia::Voice) != CallControl::StartResult::Started)
                        std::fprintf(stderr, "call_peer: not allowed to call\n");
                    return calls.state(peer) == CallState::Active;
                },
                30000))
            return fail("the call did not start");
    } else {
        QObject::connect(&calls, &CallControl::invited, &calls, [&](const QString& from) { peer = from; });
        if (!waitFor([&] { return !peer.isEmpty(); }, 30000)) return fail("no invitation came");
        calls.accept(peer);
        if (!waitFor([&] { return calls.state(peer) == CallState::Active; }, 20000)) return fail("the call did not start");
    }
    // The inviter ends the call a second after the invited side has looked at it.
    const int seconds = parser.value("seconds").toInt() + (parser.isSet("call") ? 1 : 0);
    waitFor([] { return false; }, seconds * 1000);
    const auto media = calls.mediaPeer(peer);
    if (!media || !speaker) return fail("no media");
    const auto heard = speaker.load()->played();
    const std::size_t last = std::min<std::size_t>(heard.size(), 8000);
    std::printf("media-peer %s:%u direct=%d\n", qPrintable(media->host.toString()), unsigned(media->port), int(media->direct));
    std::printf("heard %.0f\n", kro::test::peakHertz(std::span(heard.data() + heard.size() - last, last)));
    std::fflush(stdout);
    if (parser.isSet("call")) {
        calls.hangUp(peer);
        waitFor([] { return false; }, 300);
    } else if (!waitFor([&] { return calls.state(peer) == CallState::Idle; }, 10000)) {
        return fail("the inviter's end did not arrive");
    }
    return 0;
}
