// kroload: signs in many simulated clients over loopback and measures the server: relayed chat
// messages per second, delivery latency, sign-in time and resident memory per connection.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"
#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerStore.h"

namespace {

using namespace kro;
using namespace kro::server;
using namespace kro::load;

const char* const kUsage =
    "usage: kroload [options]\n"
    "  --server HOST:PORT     server to load (127.0.0.1:7412)\n"
    "  --clients M            simulated clients (100)\n"
    "  --prefix TEXT          their user ids are TEXT0 .. TEXT<M-1> (load)\n"
    "  --password PW          their password (pw)\n"
    "  --create-users DIR     first create the users (and --directory-users in all) in the data folder DIR\n"
    "  --directory-users N    accounts to have in the directory when creating (M)\n"
    "  --mode MODE            throughput: send as fast as possible; rate: send --rate messages per second;\n"
    "                         idle: sign in and hold; signin: sign in one after another with the directory\n"
    "  --rate R               messages per second in rate mode (10000)\n"
    "  --seconds S            how long to send (10)\n"
    "  --server-pid PID       the server's process, for its memory per connection\n"
    "  --statuses A,B,...     status words the clients send after signing in, in turn (none)\n"
    "  --users A,B,...        sign in these user ids instead of numbered ones\n";

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 7412;
    std::size_t clients = 100;
    std::string prefix = "load";
    std::string password = "pw";
    std::string createIn;
    std::size_t directoryUsers = 0;
    std::string mode = "throughput";
    double rate = 10000;
    double seconds = 10;
    int serverPid = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> users;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--server") {
            const auto colon = value.rfind(':');
            if (colon == std::string::npos) return std::nullopt;
            o.host = value.substr(0, colon);
            o.port = static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)));
        } else if (arg == "--clients") {
            o.clients = std::stoul(value);
        } else if (arg == "--prefix") {
            o.prefix = value;
        } else if (arg == "--password") {
            o.password = value;
        } else if (arg == "--create-users") {
            o.createIn = value;
        } else if (arg == "--directory-users") {
            o.directoryUsers = std::stoul(value);
        } else if (arg == "--mode") {
            o.mode = value;
        } else if (arg == "--rate") {
            o.rate = std::stod(value);
        } else if (arg == "--seconds") {
            o.seconds = std::stod(value);
        } else if (arg == "--server-pid") {
            o.serverPid = std::stoi(value);
        } else if (arg == "--users") {
            std::stringstream words(value);
            for (std::string word; std::getline(words, word, ',');) o.users.push_back(word);
            o.clients = o.users.size();
        } else if (arg == "--statuses") {
            std::stringstream words(value);
            for (std::string word; std::getline(words, word, ',');) o.statuses.push_back(word);
        } else {
            return std::nullopt;
        }
    }
    return o;
}

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

bool createUsers(const Options& o) {
    QString error;
    const auto config = ServerConfig::read(QString::fromStdString(o.createIn), &error);
    if (!config) return std::cerr << "kroload: " << error.toStdString() << "\n", false;
    ServerStore store(ServerStore::optionsFrom(*config), *WireCodec::forName(config->wireCodePage), nullptr);
    if (!store.open(&error)) return std::cerr << "kroload: " << error.toStdString() << "\n", false;
    const std::size_t total = std::max(o.directoryUsers, o.clients);
    std::size_t created = 0;
    for (std::size_t i = 0; i < total; ++i) {
        UserAccount user;
        user.userId = QString::fromStdString(o.prefix + std::to_string(i));
        user.details.firstName = QStringLiteral("Load");
        user.details.lastName = QString::number(i);
        user.details.jobTitle = QStringLiteral("Tester");
        user.details.email = user.userId + QStringLiteral("@example.com");
        if (store.addUser(user, QString::fromStdString(o.password), &error)) ++created;
    }
    std::cout << "created " << created << " users (" << total - created << " existed)\n";
    return true;
}

struct Stats {
    std::vector<double> latenciesUs;
    std::vector<double> signInsUs;
    std::size_t received = 0;
    std::size_t signedIn = 0;
    std::size_t refused = 0;
    std::size_t failures = 0;
    bool measuring = false;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class Load {
public:
    Load(const Options& o)
        : m_o(o), m_cipher(kDefaultCipherPassPhrase), m_server(asio::ip::make_address(o.host), o.port) {
        m_events.signedIn = [this](LoadClient& client, Clock::duration time, bool ok) {
            ok ? ++m_stats.signedIn : ++m_stats.refused;
            if (ok && !m_o.statuses.empty()) {
                const std::string& status = m_o.statuses[client.index() % m_o.statuses.size()];
                client.send(std::make_shared<const Buffer>(buildStatus({client.userId(), status})));
            }
            m_stats.signInsUs.push_back(std::chrono::duration<double, std::micro>(time).count());
        };
        m_events.received = [this](LoadClient&, const Frame& frame) {
            if (frame.command != Command::Chat || !m_stats.measuring) return;
            std::int64_t sent = 0;
            const auto text = asText(frame.payload1);
            std::from_chars(text.data(), text.data() + text.size(), sent);
            ++m_stats.received;
            if (m_stats.received % m_sampleEvery == 0)
                m_stats.latenciesUs.push_back((nowNs() - sent) / 1000.0);
        };
        m_events.failed = [this](LoadClient& client, const std::string& why) {
            if (++m_stats.failures <= 5) std::cerr << "kroload: " << client.userId() << ": " << why << "\n";
        };
    }

    // Signs the clients in, a few hundred at a time.
    bool signInAll(std::uint8_t relogin) {
        for (std::size_t i = 0; i < m_o.clients; ++i) {
            auto client = std::make_shared<LoadClient>(m_io, userId(i), i, m_events);
            client->start(m_server,
                          buildLogin({client->userId(), m_cipher.EncryptText(m_o.password), relogin}));
            m_clients.push_back(client);
            while (m_clients.size() - (m_stats.signedIn + m_stats.refused + m_stats.failures) > 200)
                m_io.run_one();
        }
        while (m_stats.signedIn + m_stats.refused + m_stats.failures < m_o.clients) m_io.run_one();
        return m_stats.signedIn == m_o.clients;
    }

    void signInOneByOne() {
        for (std::size_t i = 0; i < m_o.clients; ++i) {
            auto client = std::make_shared<LoadClient>(m_io, m_o.prefix + std::to_string(i), i, m_events);
            client->start(m_server, buildLogin({client->userId(), m_cipher.EncryptText(m_o.password), 0}));
            m_clients.push_back(client);
            while (m_stats.signedIn + m_stats.refused + m_stats.failures <= i) m_io.run_one();
        }
    }

    std::string userId(std::size_t i) const {
        return m_o.users.empty() ? m_o.prefix + std::to_string(i) : m_o.users[i];
    }

    std::shared_ptr<const Buffer> chatFrom(std::size_t from) {
        std::size_t to = m_pick(m_random) % m_clients.size();
        if (to == from && m_clients.size() > 1) to = (to + 1) % m_clients.size();
        ChatMsg msg{m_clients[from]->userId(), "Load",
                    m_clients[to]->userId(),   "Load",
                    {"clBlack", "Arial", 10},  "2026-12-13 00:00:00"};
        return std::make_shared<const Buffer>(buildChat(msg, std::to_string(nowNs())));
    }

    void sendFor(double seconds, double rate) {
        m_sampleEvery = rate > 0 ? 1 : 16;
        m_stats.measuring = true;
        const auto start = Clock::now();
        const auto end =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        double owed = 0;
        auto last = start;
        while (Clock::now() < end) {
            if (rate > 0) {
                const auto now = Clock::now();
                owed += rate * std::chrono::duration<double>(now - last).count();
                last = now;
                for (; owed >= 1; owed -= 1) {
                    const std::size_t from = m_pick(m_random) % m_clients.size();
                    m_clients[from]->send(chatFrom(from));
                }
                m_io.poll();
            } else {
                for (std::size_t from = 0; from < m_clients.size(); ++from) {
                    if (m_clients[from]->pendingWrites() < 32) {
                        for (int k = 0; k < 16; ++k) m_clients[from]->send(chatFrom(from));
                    }
                }
                m_io.poll();
            }
        }
        const std::size_t received = m_stats.received;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Let what is under way arrive so that its latency counts, but not its rate.
        const auto drainEnd = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < drainEnd) m_io.poll();
        std::cout << "relayed chats per second: "
                  << static_cast<long>(static_cast<double>(received) / elapsed) << "\n";
    }

    void holdFor(double seconds) {
        const auto end = Clock::now() +
                         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end) {
            m_io.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void report() {
        std::cout << "signed in: " << m_stats.signedIn << " refused: " << m_stats.refused
                  << " failures: " << m_stats.failures << "\n";
        std::cout << "sign-in time us p50/p99/max: " << percentile(m_stats.signInsUs, 0.5) << " / "
                  << percentile(m_stats.signInsUs, 0.99) << " / " << percentile(m_stats.signInsUs, 1.0)
                  << "\n";
        if (!m_stats.latenciesUs.empty()) {
            std::cout << "delivery latency us p50/p99/max: " << percentile(m_stats.latenciesUs, 0.5) << " / "
                      << percentile(m_stats.latenciesUs, 0.99) << " / "
                      << percentile(m_stats.latenciesUs, 1.0) << " (" << m_stats.latenciesUs.size()
                      << " samples)\n";
        }
    }

private:
    const Options& m_o;
    TextCipher m_cipher;
    asio::io_context m_io{1};
    asio::ip::tcp::endpoint m_server;
    LoadClient::Events m_events;
    std::vector<std::shared_ptr<LoadClient>> m_clients;
    Stats m_stats;
    std::mt19937 m_random{42};
    std::uniform_int_distribution<std::size_t> m_pick;
    std::size_t m_sampleEvery = 1;
};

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
        return 64;
    }
    raiseDescriptorLimit();
    if (!options->createIn.empty() && !createUsers(*options)) return 1;

    Load load(*options);
    const long before = options->serverPid ? residentKiB(options->serverPid) : -1;
    if (options->mode == "signin") {
        load.signInOneByOne();
        load.report();
        return 0;
    }
    if (!load.signInAll(1)) {
        load.report();
        return 1;
    }
    if (options->serverPid) {
        load.holdFor(1);
        const long after = residentKiB(options->serverPid);
        std::cout << "server resident memory KiB before/after: " << before << " / " << after << " = "
                  << (after - before) * 1024.0 / static_cast<double>(options->clients)
                  << " bytes per connection\n";
    }
    if (options->mode == "throughput") load.sendFor(options->seconds, 0);
    if (options->mode == "rate") load.sendFor(options->seconds, options->rate);
    if (options->mode == "idle") load.holdFor(options->seconds);
    load.report();
    return 0;
}
