#pragma once

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "protocol/Framer.h"

namespace kro::load {

using Clock = std::chrono::steady_clock;

// One simulated client: signs in, then sends what it is given and reports what it receives.
class LoadClient : public std::enable_shared_from_this<LoadClient> {
public:
    struct Events {
        std::function<void(LoadClient&, Clock::duration signInTime, bool ok)> signedIn;
        std::function<void(LoadClient&, const Frame&)> received;
        std::function<void(LoadClient&, const std::string&)> failed;
    };

    LoadClient(asio::io_context& io, std::string userId, std::size_t index, const Events& events);

    void start(const asio::ip::tcp::endpoint& server, Buffer login);
    void send(std::shared_ptr<const Buffer> message);
    const std::string& userId() const { return m_userId; }
    std::size_t index() const { return m_index; }
    bool signedIn() const { return m_signedIn; }
    std::size_t pendingWrites() const { return m_queue.size(); }

private:
    void readSome();
    void writeNext();

    asio::ip::tcp::socket m_socket;
    std::string m_userId;
    std::size_t m_index;
    const Events& m_events;
    Framer m_framer{FramerSide::Client};
    std::deque<std::shared_ptr<const Buffer>> m_queue;
    std::vector<std::shared_ptr<const Buffer>> m_inFlight;
    Clock::time_point m_loginSent;
    bool m_signedIn = false;
};

}  // namespace kro::load
