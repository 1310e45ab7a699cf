/*
 * Runs the two probe users on their own io_context thread, while start waits on atomic counters
 * from the calling thread and then posts the first timer tick, so the timer and all sends stay on
 * the io thread. Each tick sends a timed chat both ways and records the send time; each arrival
 * records its send time and latency. Both lists are read by window() from the main thread and are
 * guarded by m_mutex.
 */
#include "ProbeChat.h"

#include <asio/post.hpp>

#include <charconv>
#include <iostream>

#include "Figures.h"
#include "protocol/ConversationRecords.h"

namespace kro::load {
namespace {

// 20 ms between ticks: 50 chats a second each way.
constexpr auto kChatInterval = std::chrono::milliseconds(20);
constexpr auto kSignInWait = std::chrono::seconds(30);

std::int64_t sinceEpochNs(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

Buffer timedChat(const std::string& from, const std::string& to, Clock::time_point sentAt) {
    ChatMsg msg{from, "Probe", to, "Probe", {"clBlack", "Arial", 10}, "2026-12-13 00:00:00"};
    return buildChat(msg, std::to_string(sinceEpochNs(sentAt)));
}

}  // namespace

ProbeChat::ProbeChat(const Route& route, const Logins& logins, std::vector<std::string> users)
    : m_route(route), m_logins(logins), m_users(std::move(users)) {
    m_events.signedIn = [this](LoadClient&, Clock::duration, bool ok) {
        if (ok) ++m_signedIn;
        // Both a sign-in answer and a failure count as answered, so start's wait ends on either.
        ++m_answered;
    };
    m_events.received = [this](LoadClient&, const Frame& frame) {
        if (frame.command == Command::Chat) onChat(frame);
    };
    m_events.failed = [this](LoadClient& client, const std::string& why) {
        std::cerr << "kroload: probe " << client.userId() << ": " << why << "\n";
        ++m_answered;
    };
}

ProbeChat::~ProbeChat() {
    // stop makes run return even with the timer still armed, so the join does not wait for a tick.
    m_io.stop();
    if (m_thread.joinable()) m_thread.join();
}

bool ProbeChat::start() {
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        // The clients are created before the io thread starts, so m_clients never changes while it
        // runs.
        m_clients.push_back(std::make_shared<LoadClient>(m_io, m_users[i], i, m_events));
        m_clients.back()->start(m_route, m_logins(m_users[i]));
    }
    m_thread = std::thread([this] { m_io.run(); });
    const auto deadline = Clock::now() + kSignInWait;
    while (m_answered < m_users.size() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_signedIn < m_users.size()) {
        std::cerr << "kroload: the probe users " << m_users[0] << " and " << m_users[1] << " did not both sign in\n";
        return false;
    }
    asio::post(m_io, [this] { scheduleTick(); });
    return true;
}

void ProbeChat::scheduleTick() {
    m_timer.expires_after(kChatInterval);
    m_timer.async_wait([this](const std::error_code& error) {
        // An error, such as a cancelled wait, ends the chain of ticks.
        if (error) return;
        sendBothWays();
        scheduleTick();
    });
}

void ProbeChat::sendBothWays() {
    const auto now = Clock::now();
    m_clients[0]->send(std::make_shared<const Buffer>(timedChat(m_users[0], m_users[1], now)));
    m_clients[1]->send(std::make_shared<const Buffer>(timedChat(m_users[1], m_users[0], now)));
    std::lock_guard lock(m_mutex);
    // Both chats share one send time, so two entries go in.
    m_sentAt.insert(m_sentAt.end(), 2, now);
}

void ProbeChat::onChat(const Frame& frame) {
    std::int64_t sentNs = 0;
    const auto text = asText(frame.payload1);
    std::from_chars(text.data(), text.data() + text.size(), sentNs);
    // The number is steady-clock time since its epoch, turned back into a time point; an unparsed
    // payload stays 0.
    const Clock::time_point sentAt{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(sentNs))};
    const double latencyUs = std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count();
    std::lock_guard lock(m_mutex);
    m_arrived.emplace_back(sentAt, latencyUs);
}

ProbeChat::Window ProbeChat::window(Clock::time_point from, Clock::time_point to) const {
    Window window;
    std::lock_guard lock(m_mutex);
    for (const auto& sentAt : m_sentAt) {
        // Chats are counted by when they were sent, in [from, to); latencies likewise, so one sent
        // in the window but arriving later still counts if it arrived before this call.
        if (sentAt >= from && sentAt < to) ++window.sent;
    }
    for (const auto& [sentAt, latencyUs] : m_arrived) {
        if (sentAt >= from && sentAt < to) window.latenciesUs.push_back(latencyUs);
    }
    return window;
}

void printLatency(const std::string& label, const ProbeChat::Window& window) {
    if (window.latenciesUs.empty()) {
        std::cout << label << ": none of " << window.sent << " arrived in time\n";
        return;
    }
    printPercentiles(label, window.latenciesUs);
    std::cout << " (" << window.latenciesUs.size() << " of " << window.sent << " arrived)\n";
}

}  // namespace kro::load
