// transferbench: how fast the client's transfer code fetches a stored file from a running file
// relay, beside the curl program on the same file, how long the event loop stalls meanwhile, and
// what several transfers at once reach together.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include "client/core/FileTransfer.h"

using kro::client::FileTransfer;
using kro::client::FtpAccess;

namespace {

// Defaults used when an option is not given; user, stored and size must be set on the command
// line.
struct Options {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 7416;
    QString user;
    QString password;
    QString stored;
    qint64 size = 0;
    int parallel = 10;
    QString out = QDir::tempPath();
};

int usage() {
    std::fprintf(stderr,
                 "usage: transferbench --port P --user U --password W --stored NAME --size BYTES\n"
                 "                     [--host H] [--parallel N] [--out DIR]\n"
                 "  NAME must lie in the relay's upload folder with BYTES bytes.\n");
    // Serves both as the message and as the exit code, 2.
    return 2;
}

// MiB per second. For example, 104857600 bytes in 2000 ms give 100 / 2 = 50. A time of 0 ms or
// less gives 0.
double megabytesPerSecond(qint64 bytes, qint64 ms) {
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0.0;
}

// The longest time the event loop went without running a 1 ms timer.
class StallMeter {
public:
    // The timer fires on the event loop that downloadAll pumps. Each timeout records the gap since
    // the last one, so a loop blocked for 40 ms shows as a gap of about 40 ms.
    StallMeter() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLast.restart());
        });
    }
    // Resets the longest gap and starts timing from now, so each measurement stands alone.
    void start() {
        m_longest = 0;
        m_sinceLast.start();
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

// Downloads into each target at once; the elapsed milliseconds, or -1 when one failed.
qint64 downloadAll(const Options& o, const FtpAccess& access, const QStringList& targets) {
    // Each target is removed first, so a leftover file cannot pass for a download. The vector
    // keeps every transfer alive until the loop has seen them all end. Both finished and failed
    // lower pending, and the loop sleeps in processEvents until the count reaches 0. The targets
    // are removed again afterwards.
    std::vector<std::unique_ptr<FileTransfer>> transfers;
    int pending = int(targets.size());
    bool failed = false;
    QElapsedTimer clock;
    clock.start();
    for (const QString& target : targets) {
        QFile::remove(target);
        auto transfer = std::make_unique<FileTransfer>();
        QObject::connect(transfer.get(), &FileTransfer::finished, [&pending] { --pending; });
        QObject::connect(transfer.get(), &FileTransfer::failed, [&](const QString& reason) {
            std::fprintf(stderr, "transferbench: %s\n", qPrintable(reason));
            failed = true;
            --pending;
        });
        transfer->download(access, o.stored, target, 0, o.size);
        transfers.push_back(std::move(transfer));
    }
    while (pending > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (const QString& target : targets) QFile::remove(target);
    return failed ? -1 : clock.elapsed();
}

// Times the external curl program. The result is -1 unless curl exits with 0 and the file has
// exactly --size bytes.
qint64 curlDownload(const Options& o, const QString& target) {
    QElapsedTimer clock;
    clock.start();
    const QString url = QStringLiteral("ftp://%1:%2/%3").arg(o.host).arg(o.port).arg(o.stored);
    // Stored names are "{GUID}": without -g the braces would be a pattern of URLs.
    const int code = QProcess::execute(QStringLiteral("curl"),
                                       {"-s", "-S", "-g", "-u", o.user + ':' + o.password, "-o", target, url});
    const qint64 elapsed = clock.elapsed();
    const bool whole = QFileInfo(target).size() == o.size;
    QFile::remove(target);
    return code == 0 && whole ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    // Reads the arguments in key and value pairs, and an unknown key ends with usage. An odd last
    // argument is skipped here and caught by the check that follows.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--host") o.host = value;
        else if (key == "--port") o.port = quint16(value.toUInt());
        else if (key == "--user") o.user = value;
        else if (key == "--password") o.password = value;
        else if (key == "--stored") o.stored = value;
        else if (key == "--size") o.size = value.toLongLong();
        else if (key == "--parallel") o.parallel = value.toInt();
        else if (key == "--out") o.out = value;
        else return usage();
    }
    if (args.size() % 2 != 0 || o.user.isEmpty() || o.stored.isEmpty() || o.size <= 0) return usage();
    const FtpAccess access{o.host.toStdString(), o.port, true, o.user.toStdString(), o.password.toStdString(), {}};
    const QDir out(o.out);

    // Curl runs first, then one client transfer under the stall meter, then --parallel transfers
    // at once. Only the single transfer is measured for stalls.
    const qint64 curlMs = curlDownload(o, out.filePath("transferbench-curl.bin"));
    StallMeter stalls;
    stalls.start();
    const qint64 oursMs = downloadAll(o, access, {out.filePath("transferbench-one.bin")});
    const qint64 longestStall = stalls.stop();
    QStringList many;
    for (int i = 0; i < o.parallel; ++i) many << out.filePath(QStringLiteral("transferbench-%1.bin").arg(i));
    const qint64 manyMs = downloadAll(o, access, many);
    // Any failed download makes the exit code 1, and then nothing is printed.
    if (curlMs < 0 || oursMs < 0 || manyMs < 0) return 1;

    const double curlRate = megabytesPerSecond(o.size, curlMs);
    const double oursRate = megabytesPerSecond(o.size, oursMs);
    std::printf("file: %lld bytes\n", static_cast<long long>(o.size));
    std::printf("curl program:        %8.1f MB/s (%lld ms)\n", curlRate, static_cast<long long>(curlMs));
    std::printf("client transfer:     %8.1f MB/s (%lld ms), %.2f of curl's rate\n", oursRate,
                static_cast<long long>(oursMs), curlRate > 0 ? oursRate / curlRate : 0.0);
    std::printf("longest event-loop stall during it: %lld ms\n", static_cast<long long>(longestStall));
    // The combined rate counts the file once per transfer; for example, 10 transfers of 100 MiB in
    // 4000 ms give 250 MB/s.
    std::printf("%d transfers at once: %8.1f MB/s in all (%lld ms)\n", o.parallel,
                megabytesPerSecond(o.size * o.parallel, manyMs), static_cast<long long>(manyMs));
    return 0;
}
