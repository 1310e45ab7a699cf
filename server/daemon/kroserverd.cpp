// kroserverd: the KRO server without a window. Runs the services from a data folder until
// SIGINT or SIGTERM.
#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>

#include "server/core/HeapTrimmer.h"
#include "server/core/KroServer.h"
#include "server/daemon/ConsoleObserver.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitRunning = 3;
constexpr int kExitStartFailed = 2;

// Each connection is a descriptor: take all the system allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int usage() {
    std::cerr << "usage: kroserverd [--data-dir DIR]\n"
                 "  Runs the KRO server. DIR holds config.ini, KROServer.db and the upload folder\n"
                 "  (default: the program's folder). SIGINT or SIGTERM stop it.\n";
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Every thread started from here on inherits the mask, so the signals reach sigwait only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    kro::server::HeapTrimmer::tuneAllocator();

    QCoreApplication app(argc, argv);
    QString dataDir = QCoreApplication::applicationDirPath();
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size()) {
            dataDir = args[++i];
        } else {
            return usage();
        }
    }
    if (!QDir().mkpath(dataDir)) {
        std::cerr << "kroserverd: cannot create the data folder " << dataDir.toStdString() << "\n";
        return kExitStartFailed;
    }

    QLockFile instanceLock(QDir(dataDir).filePath(QStringLiteral("kroserverd.lock")));
    if (!instanceLock.tryLock(0)) {
        std::cerr << "kroserverd: another KRO server is already running on " << QDir(dataDir).absolutePath().toStdString()
                  << "\n";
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
    sigwait(&stopSignals, &received);
    std::cout << "kroserverd: stopping (signal " << received << ")" << std::endl;
    server.stop();
    return 0;
}
