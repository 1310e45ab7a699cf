// Measures calls on this machine: the delay from a sound at one microphone to the other side's
// speaker and the share each part of the path takes, the processor time of one voice call (both
// directions, coding and decoding), the same for pictures of a video call from camera to display,
// and, with a server, the time from Accept to the first speech.
//
//   callbench [--seconds N] [--server PORT --password PW]   (users "alice" and "bob" on the server)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "client/calls/CallControl.h"
#include "client/calls/VideoCall.h"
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
using Clock = std::chrono::steady_clock;

namespace {

// At the 8 kHz rate used throughout, one sample is 125 µs, the factor measureDelay uses to turn
// sample indexes into times.
constexpr std::uint64_t kBurstEvery = 4000;  // samples: a burst every half second
constexpr std::uint64_t kBurstLength = 160;  // 20 ms of 1 kHz

// Half-second clicks: a short tone, then silence, so each one can be found again at the far end.
std::int16_t bursts(std::uint64_t sample) {
    // E.g. sample 4100 gives 4100 % 4000 = 100 < 160, a tone sample, and 4200 gives 200, silence.
    if (sample % kBurstEvery >= kBurstLength) return 0;
    // Amplitude 12000 lies well above the 3000 threshold measureDelay uses to spot a burst; 1 kHz
    // at 8 kHz is 8 samples per period.
    return static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000.0 * double(sample) / 8000.0));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User plus system time of the whole process, all threads, so the media thread's work is included.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed separately; a microsecond sum above one million is still
    // right after the division.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes a copy, so sorting leaves the caller's vector alone. An even count uses the upper middle:
// 4 values give index 2. An empty vector gives NaN.
double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One side of a call without the handshake; the other side's datagrams pass a relay that notes
// when each one went by.
struct Side {
    // Binds a free loopback port and hands its descriptor to VoiceCall. The call object moves to
    // the media thread, while the socket and its reading lambda stay on the constructing thread.
    Side(AudioDevices devices, QThread& media) {
        socket.bind(QHostAddress::LocalHost, 0);
        voice = new VoiceCall("{00000000-0000-0000-0000-0000000BE7C4}", socket.socketDescriptor(), std::move(devices));
        voice->moveToThread(&media);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                const QByteArray datagram = socket.receiveDatagram().data();
                AudioRec rec;
                ByteView frames;
                // Only datagrams that parse as audio records reach the call, together with their
                // sequence number.
                if (parseAudio(asBytes(datagram), rec, frames))
                    voice->receive(frames, rec.sequence);
            }
        });
    }
    // The call lives on the media thread, so it is deleted there, and this waits until it is gone;
    // the media thread must still be running.
    ~Side() { QMetaObject::invokeMethod(voice, [call = voice] { delete call; }, Qt::BlockingQueuedConnection); }
    QUdpSocket socket;
    VoiceCall* voice;
};

// Forwards each datagram unchanged to port to and notes its arrival time under the record's
// sequence number.
struct Relay {
    explicit Relay(quint16 to) : to(to) {
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                const QByteArray datagram = socket.receiveDatagram().data();
                AudioRec rec;
                ByteView frames;
                // The vector grows to fit the highest sequence seen. Slots for records never seen
                // keep the default time point, which measureDelay treats as missing.
                if (parseAudio(asBytes(datagram), rec, frames) &&
                    rec.sequence && passed.size() <= *rec.sequence)
                    passed.resize(*rec.sequence + 1);
                if (rec.sequence) passed[*rec.sequence] = Clock::now();
                // Each datagram is forwarded, whether it parsed or not.
                socket.writeDatagram(datagram, QHostAddress::LocalHost, this->to);
            }
        });
    }
    QUdpSocket socket;
    quint16 to;
    std::vector<Clock::time_point> passed;  // by sequence number
};

// Runs a voice call between two Sides on loopback for runSeconds. The talker's bursts pass the
// relay to the listener. Each burst is then matched to the first loud sample the listener's
// speaker played.
void measureDelay(int runSeconds) {
    QThread media;
    // Both voice calls run on this one thread at time-critical priority.
    media.start(QThread::TimeCriticalPriority);
    // Atomics, because the device factories may run on the media thread while the pointers are
    // read here afterwards.
    std::atomic<SyntheticAudioInput*> microphone{nullptr};
    std::atomic<RecordingAudioOutput*> speaker{nullptr};
    {
        Side talker({[&] {
                         auto input = std::make_unique<SyntheticAudioInput>(bursts);
                         microphone = input.get();
                         return input;
                     },
                     [] { return std::make_unique<RecordingAudioOutput>(false); }},
                    media);
        // The listener sends a steady 440 Hz tone back, so both directions carry traffic during
        // the processor-time measurement.
        Side listener({[] { return std::make_unique<SyntheticAudioInput>(SyntheticAudioInput::tone(440, 8000)); },
                       [&] {
                           auto output = std::make_unique<RecordingAudioOutput>();
                           speaker = output.get();
                           return output;
                       }},
                      media);
        // Only talker-to-listener traffic passes the relay; the listener sends straight back to
        // the talker's socket.
        Relay relay(listener.socket.localPort());
        talker.voice->setPeer(QHostAddress::LocalHost, relay.socket.localPort());
        listener.voice->setPeer(QHostAddress::LocalHost, talker.socket.localPort());
        // The processor time is taken just before start, so building the sides is not counted.
        const double cpuBefore = cpuSeconds();
        QMetaObject::invokeMethod(talker.voice, &VoiceCall::start);
        QMetaObject::invokeMethod(listener.voice, &VoiceCall::start);
        // The local event loop runs the sockets' and the relay's readyRead lambdas on this thread
        // for the length of the run.
        QEventLoop loop;
        QTimer::singleShot(runSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuSeconds() - cpuBefore;

        const std::vector<std::int16_t> played = speaker.load()->played();
        const Clock::time_point inStart = microphone.load()->startedAt();
        const Clock::time_point outStart = speaker.load()->startedAt();
        std::vector<double> total, sending, receiving;
        // Bursts start at sample 4000, skipping the first, and stop one interval before second
        // runSeconds − 1. With 20 s the bound is 152000, so the last burst starts at sample
        // 144000, 18 s in.
        for (std::uint64_t burst = kBurstEvery; burst + kBurstEvery < std::uint64_t(runSeconds - 1) * 8000; burst += kBurstEvery) {
            // 125 µs per sample: burst 4000 was spoken 0.5 s after the microphone started.
            const auto spoken = inStart + std::chrono::microseconds(burst * 125);
            // The first loud sample played after the burst was spoken.
            const auto from = std::max<std::int64_t>(0, std::int64_t(seconds(spoken - outStart) * 8000));
            std::size_t heardAt = played.size();
            for (std::size_t i = std::size_t(from); i < played.size(); ++i) {
                if (std::abs(played[i]) > 3000) {
                    heardAt = i;
                    break;
                }
            }
            // Bursts never heard are left out of every median.
            if (heardAt == played.size()) continue;
            const auto heard = outStart + std::chrono::microseconds(std::int64_t(heardAt) * 125);
            // The datagram is found as burst / (kFramesPerDatagram × 80), taking sequence numbers
            // to count datagrams from 0. With kFramesPerDatagram 2, burst 4000 maps to sequence
            // 25.
            const std::uint64_t packet = burst / (VoiceCall::kFramesPerDatagram * 80);
            total.push_back(seconds(heard - spoken) * 1000);
            // The split needs the relay's time for that datagram. If it was never seen, its
            // default time point is skipped here, while total still counts the burst.
            if (packet < relay.passed.size() && relay.passed[packet] != Clock::time_point{}) {
                sending.push_back(seconds(relay.passed[packet] - spoken) * 1000);
                receiving.push_back(seconds(heard - relay.passed[packet]) * 1000);
            }
        }
        // buffered is how many frames the listener's jitter buffer holds at the end of the run.
        const auto counts = listener.voice->counts();
        std::printf("mouth-to-ear delay, median of %zu sounds: %.1f ms\n", total.size(), median(total));
        std::printf("  capture, coding and packing (to the wire): %.1f ms\n", median(sending));
        std::printf("  network, jitter buffer, decoding and playback: %.1f ms (jitter buffer now holds %zu frames)\n",
                    median(receiving), counts.buffered);
        // cpu / runSeconds is the share of one core: 0.4 s in 20 s prints 2.00 %.
        std::printf("processor time of one call, both directions: %.2f %% of one core (%.3f s in %d s)\n",
                    100.0 * cpu / runSeconds, cpu, runSeconds);
    }
    // The Sides were destroyed at the brace above while this thread still ran, as their blocking
    // deletes require; only then is it stopped.
    media.quit();
    media.wait();
}

// Pictures both ways between two video calls over loopback: camera to the other side's display.
void measureVideo(int runSeconds) {
    QThread media;
    media.start();
    // One factory serves both calls; each call gets its own SyntheticCamera from it.
    const VideoCall::CameraFactory camera = [] { return std::unique_ptr<Camera>(std::make_unique<SyntheticCamera>()); };
    QUdpSocket first;
    QUdpSocket second;
    first.bind(QHostAddress::LocalHost, 0);
    second.bind(QHostAddress::LocalHost, 0);
    auto* a = new VideoCall("{00000000-0000-0000-0000-0000000B1DE0}", first.socketDescriptor(), camera, {});
    auto* b = new VideoCall("{00000000-0000-0000-0000-0000000B1DE0}", second.socketDescriptor(), camera, {});
    a->setPeer(QHostAddress::LocalHost, second.localPort());
    b->setPeer(QHostAddress::LocalHost, first.localPort());
    // Each socket's datagrams go to the call that sends from it. For the pair of first and b, call
    // is b, so receiver is a, whose descriptor is first's.
    for (auto [socket, call] : {std::pair{&first, b}, std::pair{&second, a}}) {
        QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, receiver = call == a ? b : a] {
            while (socket->hasPendingDatagrams()) receiver->receive(socket->receiveDatagram().data());
        });
    }
    std::vector<Clock::time_point> taken;
    std::vector<Clock::time_point> shown;
    // DirectConnection stamps the time on the media thread as the picture is taken. shown below is
    // stamped only after the queued hop to this thread.
    QObject::connect(a, &VideoCall::pictureTaken, a, [&] { taken.push_back(Clock::now()); }, Qt::DirectConnection);
    QObject::connect(b, &VideoCall::pictureReceived, &first, [&] { shown.push_back(Clock::now()); });
    QString unavailable;
    // Any message from a makes the report print it instead of delay figures.
    QObject::connect(a, &VideoCall::unavailable, &first, [&](const QString& why) { unavailable = why; });
    // Signals are connected first and start is invoked after the move, so start runs queued on the
    // media thread.
    a->moveToThread(&media);
    b->moveToThread(&media);
    const double cpuBefore = cpuSeconds();
    QMetaObject::invokeMethod(a, &VideoCall::start);
    QMetaObject::invokeMethod(b, &VideoCall::start);
    QEventLoop loop;
    QTimer::singleShot(runSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    // Each call is deleted on the media thread, blocking until done, before that thread stops;
    // after this no write to taken overlaps the reads below.
    for (VideoCall* call : {a, b})
        QMetaObject::invokeMethod(call, [call] { delete call; }, Qt::BlockingQueuedConnection);
    media.quit();
    media.wait();
    if (!unavailable.isEmpty()) {
        std::printf("video: %s\n", qPrintable(unavailable));
        return;
    }
    // Loopback loses nothing: the n-th picture shown is the n-th taken.
    std::vector<double> delays;
    // Pairs by index, so with 300 taken and 298 shown only the first 298 pairs count.
    for (std::size_t i = 0; i < std::min(taken.size(), shown.size()); ++i)
        delays.push_back(seconds(shown[i] - taken[i]) * 1000);
    std::printf("video 160x120 at 15/s: %zu pictures taken, %zu shown; camera to display, median %.1f ms\n",
                taken.size(), shown.size(), median(delays));
    std::printf("processor time of pictures both ways (camera, conversion, coding, decoding): %.2f %% of one core\n",
                100.0 * cpu / runSeconds);
}

// Two signed-in clients in this process; the time from Accept to the first speech each side takes.
void measureSetUp(quint16 port, const QString& password) {
    // Member order matters: dir exists before store opens a database in it, and session is built
    // on store. Each Phone has its own database, so the clients share no stored state.
    struct Phone {
        explicit Phone(const QString& user) : user(user) {
            store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr);
            session.start();
            session.bindUdpPort();
        }
        QString user;
        QTemporaryDir dir;
        LocalStore store;
        ClientSession session{store};
        // Set only after both sessions exist, in the loop below.
        std::unique_ptr<CallControl> calls;
    };
    Phone alice("alice");
    Phone bob("bob");
    for (Phone* phone : {&alice, &bob}) {
        phone->calls = std::make_unique<CallControl>(phone->session, AudioDevices::synthetic());
        // The outcome of signing in is checked by the polling below, not here.
        phone->session.signIn(phone->user, password, {"127.0.0.1", port});
    }
    // Pumps this thread's events in slices of at most 1 ms until done or ms milliseconds pass,
    // then returns a last check, so a late success still counts.
    const auto waitFor = [](const std::function<bool()>& done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return done();
    };
    // ftpAccess on both sides is taken as the sign that signing in and probing finished.
    if (!waitFor([&] { return alice.session.ftpAccess() && bob.session.ftpAccess(); }, 10000)) {
        std::printf("set-up: the two users could not sign in and probe\n");
        return;
    }
    std::vector<double> bobFirst, aliceFirst;
    for (int round = 0; round < 10; ++round) {
        alice.calls->startCall("bob", "bob", CallMedia::Voice);
        // A round that never reaches Invited ends all rounds, so fewer than 10 calls may be
        // reported.
        if (!waitFor([&] { return bob.calls->state("alice") == CallState::Invited; }, 5000)) break;
        // Timing starts just before accept, so the time to deliver the invitation is not counted.
        const auto accepted = Clock::now();
        bob.calls->accept("alice");
        const auto heard = [](Phone& phone) { return phone.calls->voice() && phone.calls->voice()->counts().received > 0; };
        // The result of the wait is not checked: if no speech arrives, the round still records
        // about 5000 ms.
        waitFor([&] { return heard(bob); }, 5000);
        bobFirst.push_back(seconds(Clock::now() - accepted) * 1000);
        // Alice's time also runs from the same accept moment, so it includes the wait for bob.
        waitFor([&] { return heard(alice); }, 5000);
        aliceFirst.push_back(seconds(Clock::now() - accepted) * 1000);
        alice.calls->hangUp("bob");
        // Waiting until bob is Idle keeps the next invitation from meeting a call that is still
        // ending.
        waitFor([&] { return bob.calls->state("alice") == CallState::Idle; }, 5000);
    }
    std::printf("set-up from Accept to the first speech, median of %zu calls: %.1f ms at the invited side, %.1f ms at the inviter\n",
                bobFirst.size(), median(bobFirst), median(aliceFirst));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"seconds", "length of the delay run", "N", "20"});
    parser.addOption({"server", "TCP port of a server on this machine with users alice and bob", "PORT"});
    parser.addOption({"password", "their password", "PW", "pw"});
    parser.process(app);
    // toInt gives 0 for a non-number, and std::max raises that and anything below 4 to 4 seconds;
    // the video run uses the same length.
    measureDelay(std::max(4, parser.value("seconds").toInt()));
    measureVideo(std::max(4, parser.value("seconds").toInt()));
    // The set-up measurement runs only with --server; the password defaults to pw.
    if (parser.isSet("server")) measureSetUp(quint16(parser.value("server").toUInt()), parser.value("password"));
    return 0;
}
