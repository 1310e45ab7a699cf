#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"

namespace kro::load {

// Two users who chat with each other, 50 messages a second each way, every message carrying its
// send time. They run on a thread of their own so that the delay they see is the server's, not
// that of kroload's own busy loop.
class ProbeChat {
public:
    // The chats sent during a window: the one-way latency of those that arrived.
    struct Window {
        std::vector<double> latenciesUs;
        std::size_t sent = 0;
    };

    ProbeChat(const Route& route, const Logins& logins, std::vector<std::string> users);
    ~ProbeChat();

    // Signs both users in and starts the chat; false when either is not signed in within 30 s.
    bool start();
    Window window(Clock::time_point from, Clock::time_point to) const;

private:
    void scheduleTick();
    void sendBothWays();
    void onChat(const Frame& frame);

    const Route& m_route;
    const Logins& m_logins;
    std::vector<std::string> m_users;
    asio::io_context m_io{1};
    asio::steady_timer m_timer{m_io};
    LoadClient::Events m_events;
    std::vector<std::shared_ptr<LoadClient>> m_clients;
    std::atomic<std::size_t> m_signedIn{0};
    std::atomic<std::size_t> m_answered{0};
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_sentAt;
    std::vector<std::pair<Clock::time_point, double>> m_arrived;  // send time, latency in us
    std::thread m_thread;
};

// "LABEL us p50/p99/max: a / b / c (n of m arrived)"
void printLatency(const std::string& label, const ProbeChat::Window& window);

}  // namespace kro::load
