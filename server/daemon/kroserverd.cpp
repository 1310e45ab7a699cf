// kroserverd: the KRO server without a window. Runs the services from a data folder until
// SIGINT or SIGTERM.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

#include <csignal>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>

#include "server/core/HeapTrimmer.h"
#include "server/core/KroServer.h"
#include "server/daemon/ConsoleObserver.h"

namespace {

// Exit statuses: 64 for a bad command line, 3 when the data folder's lock is held by another
// process, 2 for any other start failure.
constexpr int kExitUsage = 64;
constexpr int kExitRunning = 3;
constexpr int kExitStartFailed = 2;

// Each connection is a descriptor: take all the system allows.
void raiseDescriptorLimit() {
    // Raises the soft limit to the hard one; if either call fails it is ignored and the server
    // keeps the limit it had.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Called only after parsing failed or a positional word was left over; with no parser error the
// first such word is the one named.
QString usageError(const QCommandLineParser& parser) {
    if (!parser.errorText().isEmpty()) return parser.errorText();
    return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
}

// The options as the manual page describes them; anything else is a usage error.
struct Options {
    QString dataDir;
    std::optional<int> exitCode;
};

// Gives either a data folder to run in or an exit code to stop at once: 64 on a usage error, 0
// after help or version.
Options readOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the KRO server until SIGINT or SIGTERM."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    // Without the option the program's own folder holds the configuration, database and uploads.
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("The folder of config.ini, KROServer.db and the upload "
                                                    "folder (default: the program's folder)."),
                                     QStringLiteral("DIR"), QCoreApplication::applicationDirPath());
    parser.addOptions({help, version, dataDir});
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        std::cerr << "kroserverd: " << usageError(parser).toStdString() << "\n"
                  << parser.helpText().toStdString();
        return {{}, kExitUsage};
    }
    if (parser.isSet(help)) {
        std::cout << parser.helpText().toStdString();
        return {{}, 0};
    }
    if (parser.isSet(version)) {
        std::cout << "kroserverd " KRO_VERSION "\n";
        return {{}, 0};
    }
    return {parser.value(dataDir), std::nullopt};
}

}  // namespace

int main(int argc, char** argv) {
    // Every thread started from here on inherits the mask, so the signals reach sigwait only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a client that has gone then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    kro::server::HeapTrimmer::tuneAllocator();

    QCoreApplication app(argc, argv);
    const Options options = readOptions(QCoreApplication::arguments());
    if (options.exitCode) return *options.exitCode;
    const QString& dataDir = options.dataDir;
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(dataDir)) {
        std::cerr << "kroserverd: cannot create the data folder " << dataDir.toStdString() << "\n";
        return kExitStartFailed;
    }

    QLockFile instanceLock(QDir(dataDir).filePath(QStringLiteral("kroserverd.lock")));
    // A timeout of 0 fails at once when another process holds the lock, rather than waiting for
    // it.
    if (!instanceLock.tryLock(0)) {
        std::cerr << "kroserverd: another KRO server is already running on "
                  << QDir(dataDir).absolutePath().toStdString() << "\n";
        return kExitRunning;
    }

    kro::server::ConsoleObserver observer(std::cout);
    kro::server::KroServer server(dataDir, observer);
    QString error;
    if (!server.start(&error)) {
        std::cerr << "kroserverd: cannot start: " << error.toStdString() << "\n";
        return kExitStartFailed;
    }
    std::cout << "kroserverd: serving " << QDir(dataDir).absolutePath().toStdString() << " on TCP port "
              << server.tcpPort() << std::endl;

    int received = 0;
    // The main thread blocks here until one of the two signals arrives; no Qt event loop runs on
    // this thread.
    sigwait(&stopSignals, &received);
    std::cout << "kroserverd: stopping (signal " << received << ")" << std::endl;
    // The services stop before the server, observer and lock are destroyed at the end of main.
    server.stop();
    return 0;
}
