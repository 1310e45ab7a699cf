/*
 * Drives the main thread's clients on one io_context that nothing runs in the background, so each
 * phase pumps it itself: run_one while signing in, poll while sending or holding. The constructor
 * wires the LoadClient events into m_stats, so counters change only while a phase runs the
 * io_context. Signing in must come before sendFor, since chatFrom and sendFor pick from m_clients,
 * and report() prints what the phases gathered.
 */
#include "Load.h"

#include <charconv>
#include <iostream>
#include <thread>

#include "Figures.h"
#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"

namespace kro::load {
namespace {

// Steady-clock nanoseconds, written into each chat and read back by the received handler; both
// ends run in this process, so the difference is a one-way delay.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pollFor(asio::io_context& io, Clock::duration duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        io.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool runUntil(asio::io_context& io, const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        // run_one_until returns 0 both on timeout and when io is stopped; only the stopped case
        // ends the wait here, a timeout falls to the deadline check.
        if (io.run_one_until(deadline) == 0 && io.stopped()) break;  // nothing left to wait for
    }
    return done();
}

Load::Load(const Options& o, const Route& route, const Logins& logins) : m_o(o), m_route(route), m_logins(logins) {
    m_events.signedIn = [this](LoadClient& client, Clock::duration time, bool ok) {
        // Every answer, accepted or refused, adds to answered(), which the sign-in loops wait on.
        ok ? ++m_stats.signedIn : ++m_stats.refused;
        if (ok && !m_o.statuses.empty()) {
            // Statuses go round by client index: with A,B client 0 sends A, client 1 B, client 2 A
            // again.
            const std::string& status = m_o.statuses[client.index() % m_o.statuses.size()];
            client.send(std::make_shared<const Buffer>(buildStatus({client.userId(), status})));
        }
        m_stats.signInsUs.push_back(std::chrono::duration<double, std::micro>(time).count());
    };
    m_events.received = [this](LoadClient&, const Frame& frame) {
        if (frame.command != Command::Chat || !m_stats.measuring) return;
        std::int64_t sent = 0;
        const auto text = asText(frame.payload1);
        // A payload that holds no number leaves sent at 0.
        std::from_chars(text.data(), text.data() + text.size(), sent);
        ++m_stats.received;
        // Only every m_sampleEvery-th chat is timed: each one at a fixed rate, one in 16 in
        // throughput mode.
        if (m_stats.received % m_sampleEvery == 0) m_stats.latenciesUs.push_back((nowNs() - sent) / 1000.0);
    };
    m_events.failed = [this](LoadClient& client, const std::string& why) {
        // A failure before the sign-in answer also counts towards answered(), so a broken
        // connection does not keep the sign-in loops waiting.
        if (!client.answered()) ++m_stats.failuresBeforeAnswer;
        // Only the first five failures are printed; the rest are only counted.
        if (++m_stats.failures <= 5) std::cerr << "kroload: " << client.userId() << ": " << why << "\n";
    };
}

std::string Load::userId(std::size_t i) const { return m_o.users.empty() ? numberedUser(m_o, i) : m_o.users[i]; }

std::shared_ptr<LoadClient> Load::startClient(std::size_t i, std::uint8_t relogin) {
    auto client = std::make_shared<LoadClient>(m_io, userId(i), i, m_events);
    client->start(m_route, m_logins(client->userId(), relogin));
    return client;
}

bool Load::signInAll(std::uint8_t relogin) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < m_o.clients; ++i) {
        // After each new client the inner loop throttles: with --in-flight 200 and none answered,
        // the 200th client makes size minus answered 200, so handlers run until one answers before
        // the next connects; 0 sets no limit.
        m_clients.push_back(startClient(i, relogin));
        while (m_o.inFlight > 0 && m_clients.size() - m_stats.answered() >= m_o.inFlight) m_io.run_one();
    }
    while (m_stats.answered() < m_o.clients) m_io.run_one();
    m_stats.signInSeconds = secondsSince(start);
    // True only if no client was refused or failed.
    return m_stats.signedIn == m_o.clients;
}

void Load::signInOneByOne() {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < m_o.clients; ++i) {
        // Each client waits for its own answer before the next one connects.
        m_clients.push_back(startClient(i, 0));
        while (m_stats.answered() <= i) m_io.run_one();
    }
    m_stats.signInSeconds = secondsSince(start);
}

std::shared_ptr<const Buffer> Load::chatFrom(std::size_t from) {
    std::size_t to = m_pick(m_random) % m_clients.size();
    // Never chats to itself unless it is the only client.
    if (to == from && m_clients.size() > 1) to = (to + 1) % m_clients.size();
    ChatMsg msg{m_clients[from]->userId(), "Load", m_clients[to]->userId(), "Load", {"clBlack", "Arial", 10},
                "2026-12-13 00:00:00"};
    // The payload carries the send time that the received handler subtracts from.
    return std::make_shared<const Buffer>(buildChat(msg, std::to_string(nowNs())));
}

void Load::sendFor(double seconds, double rate) {
    // measuring stays set after this, so chats relayed during the drain still add latency samples.
    m_sampleEvery = rate > 0 ? 1 : 16;
    m_stats.measuring = true;
    const auto start = Clock::now();
    const auto end = start + toDuration(seconds);
    double owed = 0;
    auto last = start;
    while (Clock::now() < end) {
        if (rate > 0) {
            const auto now = Clock::now();
            // Paced mode accrues sends from elapsed time: at 10000 per second, 2.5 ms adds 25, and
            // any fraction stays owed for the next pass.
            owed += rate * std::chrono::duration<double>(now - last).count();
            last = now;
            for (; owed >= 1; owed -= 1) {
                const std::size_t from = m_pick(m_random) % m_clients.size();
                m_clients[from]->send(chatFrom(from));
            }
            m_io.poll();
        } else {
            for (std::size_t from = 0; from < m_clients.size(); ++from) {
                // Throughput mode tops up only clients with fewer than 32 queued, 16 chats each,
                // so queues stay bounded while the server is kept busy.
                if (m_clients[from]->pendingWrites() < 32) {
                    for (int k = 0; k < 16; ++k) m_clients[from]->send(chatFrom(from));
                }
            }
            m_io.poll();
        }
    }
    // Taken before the drain, so the printed rate covers just the sending time.
    const std::size_t received = m_stats.received;
    const double elapsed = secondsSince(start);
    // Let what is under way arrive so that its latency counts, but not its rate.
    const auto drainEnd = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < drainEnd) m_io.poll();
    std::cout << "relayed chats per second: " << static_cast<long>(static_cast<double>(received) / elapsed) << "\n";
}

void Load::holdFor(Clock::duration duration) { pollFor(m_io, duration); }

void Load::hangUpAll() {
    const auto hangUpEverySecond = [this](std::size_t first) {
        for (std::size_t i = first; i < m_clients.size(); i += 2) m_clients[i]->hangUp();
    };
    // Odd indices hang up on the helper, even ones here; hangUp touches only its own client's
    // socket, so the halves share nothing.
    std::thread helper(hangUpEverySecond, 1);
    hangUpEverySecond(0);
    helper.join();
}

void Load::closeAll() {
    hangUpAll();
    // After hangUp, close only releases the socket.
    for (const auto& client : m_clients) client->close();
    m_clients.clear();
}

void Load::report() const {
    std::cout << "signed in: " << m_stats.signedIn << " refused: " << m_stats.refused
              << " failures: " << m_stats.failures << "\n";
    std::cout << (m_stats.signedIn == m_o.clients ? "all signed in after s: " : "last sign-in answer after s: ")
              << m_stats.signInSeconds << "\n";
    printPercentiles("sign-in time", m_stats.signInsUs);
    std::cout << "\n";
    if (!m_stats.latenciesUs.empty()) {
        printPercentiles("delivery latency", m_stats.latenciesUs);
        std::cout << " (" << m_stats.latenciesUs.size() << " samples)\n";
    }
}

}  // namespace kro::load
