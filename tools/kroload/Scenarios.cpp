/*
 * Runs kroload's scenarios beyond steady load: sign-in storms, a mass disconnect, kicks of stuck
 * readers and refused sign-ins. Storm and disconnect keep a probe chat running beside the load and
 * print its latency for the windows around each event. When a server pid is given, they also
 * sample the server's resident memory. KickRounds and RefusedCycles each own a single-threaded
 * io_context and drive it by hand, one handler or one polling span at a time, until a condition
 * holds. Each entry point builds the route from the options, prints its figures and returns the
 * exit code.
 */
#include "Scenarios.h"

#include <asio/executor_work_guard.hpp>

#include <iostream>
#include <optional>
#include <thread>

#include "Figures.h"
#include "Load.h"
#include "ProbeChat.h"
#include "protocol/ConversationRecords.h"

namespace kro::load {
namespace {

using namespace std::chrono_literals;

// Length of the probe window measured before the first storm, while no load runs.
constexpr auto kQuietWindow = 1s;
// The probe's chats of the last moments of a window get this long to arrive before it is read.
constexpr auto kLateChatWait = 2s;
// Lets the server drop one storm's sessions before the next storm begins.
constexpr auto kSettleBetweenStorms = 2s;
// Keeps the load signed in for a while before the hang-up, so the sampler has readings from before
// the close for before(closedAt).
constexpr auto kHoldBeforeDisconnect = 2s;
constexpr auto kWatchAfterDisconnect = 5s;
constexpr auto kWatchAfterKicks = 10s;
constexpr auto kWatchAfterClosing = 5s;
// How long a sign-in answer, or the sender's chat to itself, may take before the kick scenario
// gives up.
constexpr auto kAnswerWait = 30s;
// Close to the largest text a chat can carry, so that few messages fill a stuck reader.
constexpr std::size_t kBulkChatText = 60000;
constexpr std::size_t kMegabyte = 1024 * 1024;

// Converts secondsSince into milliseconds; for example, 0.25 s gives 250.
double millisecondsSince(Clock::time_point start) { return secondsSince(start) * 1000; }

// Prints the readings in the order the labels name them, joined by " / "; for example, {100, 250}
// prints "100 / 250".
void printResident(const std::string& labels, const std::vector<long>& kib) {
    std::cout << "server resident memory KiB " << labels << ": ";
    for (std::size_t i = 0; i < kib.size(); ++i) std::cout << (i ? " / " : "") << kib[i];
    std::cout << "\n";
}

// Sleeps the whole window plus 100 ms, so that chats sent near the window's end have arrived, and
// only then reads the probe for [start, start + 1 s].
ProbeChat::Window quietWindow(const ProbeChat& probe) {
    const auto start = Clock::now();
    std::this_thread::sleep_for(kQuietWindow + 100ms);
    return probe.window(start, start + kQuietWindow);
}

// One storm with a fresh Load. The probe window is exactly the span of signInAll, and the 2 s hold
// lets that span's chats arrive and makes the sampler's last reading fall after the storm. Returns
// whether every client got in; the Load and sampler end with the round.
bool stormRound(const Options& o, const Route& route, const Logins& logins, const ProbeChat& probe) {
    Load load(o, route, logins);
    std::optional<ResidentSampler> sampler;
    // Memory is sampled only when a server pid was given; 0 means none.
    if (o.serverPid) sampler.emplace(o.serverPid);
    const auto start = Clock::now();
    const bool allIn = load.signInAll(1);
    const auto end = Clock::now();
    load.holdFor(kLateChatWait);
    load.report();
    printLatency("probe chat latency during the storm", probe.window(start, end));
    if (sampler) printResident("peak in the storm / 2 s after it", {sampler->peak(), sampler->last()});
    load.closeAll();
    load.holdFor(kSettleBetweenStorms);
    return allIn;
}

// Times hangUpAll alone, then closes and watches for 5 s. The sampler is stopped before the extra
// wait, so its last reading is the 5 s mark; the wait itself lets that window's probe chats arrive
// before the window is read.
void disconnectAndWatch(const Options& o, Load& load, const ProbeChat& probe) {
    std::optional<ResidentSampler> sampler;
    if (o.serverPid) sampler.emplace(o.serverPid);
    load.holdFor(kHoldBeforeDisconnect);
    // The client count is taken before the clients are closed.
    const std::size_t clients = load.size();
    const auto closedAt = Clock::now();
    load.hangUpAll();
    const double hangUpMs = millisecondsSince(closedAt);
    load.closeAll();
    load.holdFor(kWatchAfterDisconnect);
    if (sampler) sampler->stop();
    std::this_thread::sleep_for(kLateChatWait);

    std::cout << "closed " << clients << " clients in ms: " << hangUpMs << "\n";
    if (sampler) {
        printResident("signed in / peak / 5 s after the close",
                      {sampler->before(closedAt), sampler->peak(), sampler->last()});
    }
    printLatency("probe chat latency in the 5 s after the close",
                 probe.window(closedAt, closedAt + kWatchAfterDisconnect));
}

}  // namespace

// A probe that cannot start ends the run with 1 before any load. The rounds default to 1, and
// stormRound sits left of the && so each round runs even after a failed one; one failed round
// makes the exit code 1.
int runStorm(const Options& o) {
    const Route route = routeOf(o);
    const Logins logins(o.password);
    ProbeChat probe(route, logins, probeUsers(o));
    if (!probe.start()) return 1;
    printLatency("probe chat latency before the storm", quietWindow(probe));
    const std::size_t rounds = o.rounds.value_or(1);
    bool allIn = true;
    for (std::size_t round = 1; round <= rounds; ++round) {
        std::cout << "storm " << round << " of " << rounds << ":\n";
        allIn = stormRound(o, route, logins, probe) && allIn;
    }
    return allIn ? 0 : 1;
}

// The disconnect is measured only when every client signed in; otherwise the sign-in report is
// printed and the exit code is 1.
int runDisconnect(const Options& o) {
    const Route route = routeOf(o);
    const Logins logins(o.password);
    ProbeChat probe(route, logins, probeUsers(o));
    if (!probe.start()) return 1;
    Load load(o, route, logins);
    const bool allIn = load.signInAll(1);
    load.report();
    if (!allIn) return 1;
    disconnectAndWatch(o, load, probe);
    return 0;
}

namespace {

// Per round a stuck reader: signed in as one user, it never reads again. A sender sends it chats
// until --stuck-mb are on their way, then a new sign-in as the same user kicks it and becomes the
// next stuck reader. What the server keeps for kicked readers shows in its memory.
class KickRounds {
public:
    // The stuck user is the first --users entry, or numbered user 0. The sender is numbered user 0
    // unless that is the stuck user, in which case it is numbered user 1, so the two always
    // differ. With no --users, the stuck user is user 0 and the sender user 1. Both chat buffers
    // are built once and sent again and again.
    KickRounds(const Options& o, const Route& route, const Logins& logins)
        : m_o(o),
          m_route(route),
          m_logins(logins),
          m_stuckUser(o.users.empty() ? numberedUser(o, 0) : o.users[0]),
          m_senderUser(numberedUser(o, m_stuckUser == numberedUser(o, 0) ? 1 : 0)),
          m_bulk(chat(m_senderUser, m_stuckUser, std::string(kBulkChatText, 'x'))),
          m_echo(chat(m_senderUser, m_senderUser, "echo")) {
        m_events.signedIn = [](LoadClient&, Clock::duration, bool) {};
        // Counts only chats that reach the sender; these are the echoes that awaitRelayed waits
        // for.
        m_events.received = [this](LoadClient& client, const Frame& frame) {
            if (frame.command == Command::Chat && &client == m_sender.get()) ++m_echoes;
        };
        m_events.failed = [](LoadClient& client, const std::string& why) {
            std::cerr << "kroload: " << client.userId() << ": " << why << "\n";
        };
    }

    // The sender signs in first, then the first stuck reader. Each round fills the reader, waits
    // until everything is relayed, then signs the stuck user in again, which kicks the previous
    // reader. There are 40 rounds unless --rounds says otherwise. Memory is read before, right
    // after, 10 s later and 5 s after closing all, and is printed only with a server pid.
    int run() {
        m_sender = signIn(m_senderUser, false);
        if (!m_sender || !signIn(m_stuckUser, true)) return 1;
        const long before = residentKiB(m_o.serverPid);
        const auto start = Clock::now();
        const std::size_t rounds = m_o.rounds.value_or(40);
        for (std::size_t round = 0; round < rounds; ++round) {
            if (!fill() || !awaitRelayed() || !signIn(m_stuckUser, true)) return 1;
        }
        std::cout << "kicked stuck readers: " << rounds << ", MB sent to each: " << m_o.stuckMb
                  << ", rounds took s: " << secondsSince(start) << "\n";
        const long after = residentKiB(m_o.serverPid);
        // Keeps handling the open connections while the server's memory settles.
        pollFor(m_io, kWatchAfterKicks);
        const long later = residentKiB(m_o.serverPid);
        // Closes every client ever signed in, including the kicked readers and the sender.
        for (const auto& client : m_clients) client->close();
        pollFor(m_io, kWatchAfterClosing);
        if (m_o.serverPid) {
            printResident("before / after the rounds / 10 s later / 5 s after closing all",
                          {before, after, later, residentKiB(m_o.serverPid)});
        }
        return 0;
    }

private:
    // Every chat carries the same fixed names, font and timestamp; only the users and the text
    // change. The buffer is const and shared, so queuing it again reuses the same bytes.
    static std::shared_ptr<const Buffer> chat(const std::string& from, const std::string& to,
                                              const std::string& text) {
        ChatMsg msg{from, "Load", to, "Load", {"clBlack", "Arial", 10}, "2026-12-13 00:00:00"};
        return std::make_shared<const Buffer>(buildChat(msg, text));
    }

    // The new client's index is the count of clients so far, and m_clients keeps each one alive. A
    // stuck reader is told to read only until its sign-in answer. Returns nullptr when, after the
    // answer, the close or 30 s, the client is not signed in.
    std::shared_ptr<LoadClient> signIn(const std::string& userId, bool stuckReader) {
        auto client = std::make_shared<LoadClient>(m_io, userId, m_clients.size(), m_events);
        if (stuckReader) client->readUntilSignedIn();
        client->start(m_route, m_logins(userId));
        m_clients.push_back(client);
        runUntil(m_io, [&] { return client->answered() || client->closed(); }, kAnswerWait);
        if (client->signedIn()) return client;
        std::cerr << "kroload: " << userId << " is not signed in\n";
        return nullptr;
    }

    // Sends bulk chats until stuckMb MiB are queued. For example, 1 MB is a target of 1048576
    // bytes, which takes about 18 chats of roughly 60000 bytes, since the loop runs while the sent
    // count is below the target. At most 8 writes wait at once: the context runs one handler at a
    // time until the queue drains. Fails if the sender's connection closes.
    bool fill() {
        const auto target = static_cast<std::size_t>(m_o.stuckMb * kMegabyte);
        for (std::size_t sent = 0; sent < target && !m_sender->closed(); sent += m_bulk->size()) {
            while (m_sender->pendingWrites() >= 8 && !m_sender->closed()) m_io.run_one();
            m_sender->send(m_bulk);
        }
        return !m_sender->closed();
    }

    // The server handles one connection's messages in order: when the sender's chat to itself is
    // back, every chat before it has been handed to the stuck reader's connection.
    bool awaitRelayed() {
        // The count is taken before sending, so an echo that came back earlier cannot satisfy the
        // wait.
        const std::size_t echoes = m_echoes;
        m_sender->send(m_echo);
        if (runUntil(m_io, [&] { return m_echoes > echoes; }, kAnswerWait)) return true;
        std::cerr << "kroload: the sender's chat to itself did not come back\n";
        return false;
    }

    const Options& m_o;
    const Route& m_route;
    const Logins& m_logins;
    const std::string m_stuckUser;
    const std::string m_senderUser;
    const std::shared_ptr<const Buffer> m_bulk;
    const std::shared_ptr<const Buffer> m_echo;
    // A concurrency hint of 1: only this object's thread runs the context.
    asio::io_context m_io{1};
    // Stuck readers leave the context without work between rounds; it must not stop then.
    asio::executor_work_guard<asio::io_context::executor_type> m_keepRunning = asio::make_work_guard(m_io);
    LoadClient::Events m_events;
    std::vector<std::shared_ptr<LoadClient>> m_clients;
    std::shared_ptr<LoadClient> m_sender;
    std::size_t m_echoes = 0;
};

// Sign-ins that are refused: connect, sign in with a user id that no directory of kroload holds
// ("absent0", "absent1", ...), wait for the answer or the close, close; at most --in-flight at once.
class RefusedCycles {
public:
    // A sign-in answer, success or fail, is counted and the client is closed. A failure whose
    // reason starts with "connect" or "bind" counts as not connected; any other failure counts as
    // closed without an answer. Both callbacks count toward m_finished, which run waits on.
    RefusedCycles(const Options& o, const Route& route) : m_o(o), m_route(route) {
        m_events.signedIn = [this](LoadClient& client, Clock::duration, bool ok) {
            ++(ok ? m_sucLogs : m_failLogs);
            client.close();
            ++m_finished;
        };
        m_events.received = [](LoadClient&, const Frame&) {};
        m_events.failed = [this](LoadClient&, const std::string& why) {
            const bool connected = !why.starts_with("connect") && !why.starts_with("bind");
            ++(connected ? m_closedUnanswered : m_notConnected);
            ++m_finished;
        };
    }

    // Starts clients "absent0", "absent1", and so on. i + 1 - m_finished is the number started but
    // not finished; with --in-flight 100 the loop stops starting clients while 100 are open.
    // --in-flight 0 means no limit. Afterwards it drains until every client has finished, and the
    // time covers the whole run.
    void run() {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < m_o.clients; ++i) {
            auto client = std::make_shared<LoadClient>(m_io, "absent" + std::to_string(i), i, m_events);
            client->start(m_route, m_logins(client->userId()));
            while (m_o.inFlight > 0 && i + 1 - m_finished >= m_o.inFlight) m_io.run_one();
        }
        while (m_finished < m_o.clients) m_io.run_one();
        m_seconds = secondsSince(start);
    }

    // The rate is truncated to a whole number; for example, 10000 sign-ins in 2.5 s print 4000 per
    // second.
    void report() const {
        std::cout << "refused sign-ins: " << m_o.clients << " in s: " << m_seconds << " ("
                  << static_cast<long>(static_cast<double>(m_o.clients) / m_seconds) << " per second)\n";
        std::cout << "answers: faillog " << m_failLogs << ", suclog " << m_sucLogs << ", closed without answer "
                  << m_closedUnanswered << ", not connected " << m_notConnected << "\n";
    }

private:
    const Options& m_o;
    const Route& m_route;
    // Every refused client signs in with the same password, "wrong".
    const Logins m_logins{"wrong"};
    asio::io_context m_io{1};
    LoadClient::Events m_events;
    std::size_t m_finished = 0;
    std::size_t m_failLogs = 0;
    std::size_t m_sucLogs = 0;
    std::size_t m_closedUnanswered = 0;
    std::size_t m_notConnected = 0;
    double m_seconds = 0;
};

}  // namespace

int runKick(const Options& o) {
    const Route route = routeOf(o);
    const Logins logins(o.password);
    return KickRounds(o, route, logins).run();
}

// Memory is read before and right after the cycles, and again 5 s later; the report is printed
// after that wait.
int runRefused(const Options& o) {
    const Route route = routeOf(o);
    const long before = residentKiB(o.serverPid);
    RefusedCycles cycles(o, route);
    cycles.run();
    const long after = residentKiB(o.serverPid);
    std::this_thread::sleep_for(kWatchAfterClosing);
    cycles.report();
    if (o.serverPid) printResident("before / after / 5 s after", {before, after, residentKiB(o.serverPid)});
    return 0;
}

}  // namespace kro::load
