#pragma once

#include <asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "LoadClient.h"
#include "Options.h"

namespace kro::load {

struct Stats {
    std::vector<double> latenciesUs;
    std::vector<double> signInsUs;
    std::size_t received = 0;
    std::size_t signedIn = 0;
    std::size_t refused = 0;
    std::size_t failures = 0;
    std::size_t failuresBeforeAnswer = 0;
    double signInSeconds = 0;  // from the first connect to the last sign-in answer
    bool measuring = false;

    std::size_t answered() const { return signedIn + refused + failuresBeforeAnswer; }
};

Clock::duration toDuration(double seconds);
// Runs what is ready on io until the time is up, without spinning.
void pollFor(asio::io_context& io, Clock::duration duration);
// Runs io until done() or the time limit; returns done().
bool runUntil(asio::io_context& io, const std::function<bool()>& done, Clock::duration limit);

// The clients of kroload's main thread: signed in together, then loaded, held or closed together.
class Load {
public:
    Load(const Options& o, const Route& route, const Logins& logins);

    // Signs in the clients with at most --in-flight sign-ins outstanding; true if all are in.
    bool signInAll(std::uint8_t relogin);
    void signInOneByOne();
    void sendFor(double seconds, double rate);
    void holdFor(Clock::duration duration);
    // Hangs up all clients in two threads, so that the server sees them go almost at once: each
    // hang-up costs the kernel some microseconds. The sockets stay open until closeAll().
    void hangUpAll();
    // Hangs up what is still connected, then releases all clients.
    void closeAll();
    void report() const;

    std::size_t size() const { return m_clients.size(); }

private:
    std::string userId(std::size_t i) const;
    std::shared_ptr<LoadClient> startClient(std::size_t i, std::uint8_t relogin);
    std::shared_ptr<const Buffer> chatFrom(std::size_t from);

    const Options& m_o;
    const Route& m_route;
    const Logins& m_logins;
    asio::io_context m_io{1};
    LoadClient::Events m_events;
    std::vector<std::shared_ptr<LoadClient>> m_clients;
    Stats m_stats;
    std::mt19937 m_random{42};
    std::uniform_int_distribution<std::size_t> m_pick;
    std::size_t m_sampleEvery = 1;
};

}  // namespace kro::load
