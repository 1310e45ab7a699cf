#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>

namespace kro::server {

// Gives the heap's free pages back to the system a moment after a large release, so that what
// other threads free meanwhile (rows being stored, writes that were under way) goes back too.
// Requests that come while one is waiting share its trim.
class HeapTrimmer {
public:
    HeapTrimmer(asio::io_context& io, std::chrono::milliseconds delay);

    // Any thread.
    void requestTrim();

    // The allocator settings of a server: large messages come from the heap, not one mapping
    // each, and free space is kept only up to a few MB.
    static void tuneAllocator();

private:
    asio::steady_timer m_timer;
    std::chrono::milliseconds m_delay;
    std::atomic<bool> m_waiting{false};
};

}  // namespace kro::server
