#pragma once

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "protocol/Framer.h"

namespace kro::load {

using Clock = std::chrono::steady_clock;

// Where the clients connect to, and the loopback addresses they connect from.
struct Route {
    asio::ip::tcp::endpoint server;
    std::vector<asio::ip::address> sources;  // empty: the system chooses; else client i uses sources[i % size]
};

// Sign-in messages for one password, enciphered the way the clients do it.
class Logins {
public:
    explicit Logins(std::string_view password);
    // relogin: an automatic sign-in again, which gets no directory text.
    Buffer operator()(const std::string& userId, std::uint8_t relogin = 1) const;

private:
    std::string m_cipherPassword;
};

// One simulated client: signs in, then sends what it is given and reports what it receives.
class LoadClient : public std::enable_shared_from_this<LoadClient> {
public:
    struct Events {
        // The sign-in answer ("suclog" or "faillog"); the time counts from the start of connecting.
        std::function<void(LoadClient&, Clock::duration signInTime, bool ok)> signedIn;
        std::function<void(LoadClient&, const Frame&)> received;
        // The connection broke; reported once, and never after close().
        std::function<void(LoadClient&, const std::string&)> failed;
    };

    LoadClient(asio::io_context& io, std::string userId, std::size_t index, const Events& events);

    void start(const Route& route, Buffer login);
    void send(std::shared_ptr<const Buffer> message);
    // A stuck reader: after the sign-in answer the socket is never read again.
    void readUntilSignedIn() { m_readsAfterSignIn = false; }
    // Ends the connection for the server (FIN) but leaves releasing the socket to close(), which
    // costs more. Only the socket itself is touched, so distinct clients may hang up in parallel.
    void hangUp();
    void close();

    const std::string& userId() const { return m_userId; }
    std::size_t index() const { return m_index; }
    bool answered() const { return m_answered; }
    bool signedIn() const { return m_signedIn; }
    bool closed() const { return m_closed; }
    std::size_t pendingWrites() const { return m_queue.size(); }

private:
    std::error_code bindToSource(const Route& route);
    void readSome();
    void onRead(std::size_t bytes);
    void writeNext();
    void fail(const std::string& why);

    asio::ip::tcp::socket m_socket;
    std::string m_userId;
    std::size_t m_index;
    const Events& m_events;
    Framer m_framer{FramerSide::Client};
    std::deque<std::shared_ptr<const Buffer>> m_queue;
    std::vector<std::shared_ptr<const Buffer>> m_inFlight;
    Clock::time_point m_started;
    bool m_answered = false;
    bool m_signedIn = false;
    bool m_readsAfterSignIn = true;
    bool m_closed = false;
};

}  // namespace kro::load
