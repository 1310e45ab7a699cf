#include "server/core/HeapTrimmer.h"

#include <asio/post.hpp>

#include <malloc.h>

namespace kro::server {

HeapTrimmer::HeapTrimmer(asio::io_context& io, std::chrono::milliseconds delay)
    : m_timer(io), m_delay(delay) {}

void HeapTrimmer::requestTrim() {
    if (m_waiting.exchange(true)) return;
    asio::post(m_timer.get_executor(), [this] {
        m_timer.expires_after(m_delay);
        m_timer.async_wait([this](const std::error_code& error) {
            m_waiting = false;
            if (!error) malloc_trim(0);
        });
    });
}

void HeapTrimmer::tuneAllocator() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // The heaps of other threads shrink only past this much free space; malloc_trim leaves it too.
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

}  // namespace kro::server
