// kroload: signs in many simulated clients over loopback and measures the server: relayed chat
// messages per second, delivery latency, sign-in time and storms, resident memory per connection
// and after disconnects, kicks and refused sign-ins.
#include <QCoreApplication>

#include <sys/resource.h>

#include <iostream>

#include "Figures.h"
#include "Load.h"
#include "Options.h"
#include "Scenarios.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerStore.h"

namespace {

using namespace kro;
using namespace kro::server;
using namespace kro::load;

// Opens the store named by the server configuration at --create-in and adds max(--directory-users,
// --clients) numbered users with the load password. With 500 and 1000, it adds 1000. Each addUser
// that fails is reported under "existed". Returns false only when the configuration or the store
// cannot be opened.
bool createUsers(const Options& o) {
    QString error;
    const auto config = ServerConfig::read(QString::fromStdString(o.createIn), &error);
    // The comma operator prints the error first and then returns false.
    if (!config) return std::cerr << "kroload: " << error.toStdString() << "\n", false;
    ServerStore store(ServerStore::optionsFrom(*config), *WireCodec::forName(config->wireCodePage), nullptr);
    if (!store.open(&error)) return std::cerr << "kroload: " << error.toStdString() << "\n", false;
    const std::size_t total = std::max(o.directoryUsers, o.clients);
    std::size_t created = 0;
    for (std::size_t i = 0; i < total; ++i) {
        UserAccount user;
        user.userId = QString::fromStdString(numberedUser(o, i));
        user.details.firstName = QStringLiteral("Load");
        user.details.lastName = QString::number(i);
        user.details.jobTitle = QStringLiteral("Tester");
        user.details.email = user.userId + QStringLiteral("@example.com");
        if (store.addUser(user, QString::fromStdString(o.password), &error)) ++created;
    }
    std::cout << "created " << created << " users (" << total - created << " existed)\n";
    return true;
}

// throughput, rate, idle and signin: one group of clients on kroload's main thread.
int runSteady(const Options& o) {
    const Route route = routeOf(o);
    const Logins logins(o.password);
    Load load(o, route, logins);
    // -1 marks "not measured" when no server pid is given.
    const long before = o.serverPid ? residentKiB(o.serverPid) : -1;
    // Signin mode signs clients in one by one, reports, and always exits with 0.
    if (o.mode == "signin") {
        load.signInOneByOne();
        load.report();
        return 0;
    }
    if (!load.signInAll(1)) {
        load.report();
        return 1;
    }
    if (o.serverPid) {
        // Waits 1 s after the sign-ins before reading memory. Bytes per connection is the growth
        // in KiB times 1024 over the client count; 51200 KiB over 1000 clients gives 52428.8
        // bytes.
        load.holdFor(toDuration(1));
        const long after = residentKiB(o.serverPid);
        std::cout << "server resident memory KiB before/after: " << before << " / " << after << " = "
                  << (after - before) * 1024.0 / static_cast<double>(o.clients) << " bytes per connection\n";
    }
    if (o.mode == "throughput") load.sendFor(o.seconds, 0);
    if (o.mode == "rate") load.sendFor(o.seconds, o.rate);
    if (o.mode == "idle") load.holdFor(toDuration(o.seconds));
    load.report();
    return 0;
}

// Any mode not named here goes to runSteady, which acts on throughput, rate, idle and signin.
int runMode(const Options& o) {
    if (o.mode == "storm") return runStorm(o);
    if (o.mode == "disconnect") return runDisconnect(o);
    if (o.mode == "kick") return runKick(o);
    if (o.mode == "refused") return runRefused(o);
    return runSteady(o);
}

// Raises the soft limit on open descriptors to the hard limit, since each client holds a socket.
// If getrlimit or setrlimit fails, the limit stays as it was.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto options = parse(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        // Exits with 64, the same code as CommandLine::kExitUsage, on bad options.
        return 64;
    }
    raiseDescriptorLimit();
    // Users are created before the mode runs, and only when --create-in is given.
    if (!options->createIn.empty() && !createUsers(*options)) return 1;
    return runMode(*options);
}
