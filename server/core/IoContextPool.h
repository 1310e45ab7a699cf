#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kro::server {

// One io_context per thread: a connection is pinned to one context, so its reads, handlers and
// own writes never run at the same time and need no strand.
class IoContextPool {
public:
    explicit IoContextPool(std::size_t threads);
    ~IoContextPool();
    IoContextPool(const IoContextPool&) = delete;
    IoContextPool& operator=(const IoContextPool&) = delete;

    void run();
    void stop();

    asio::io_context& next();
    asio::io_context& first() { return *m_contexts.front(); }
    asio::io_context& at(std::size_t index) { return *m_contexts[index]; }
    std::size_t size() const { return m_contexts.size(); }
    std::vector<asio::any_io_executor> executors();

private:
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

    std::vector<std::unique_ptr<asio::io_context>> m_contexts;
    std::vector<WorkGuard> m_guards;
    std::vector<std::thread> m_threads;
    std::atomic<std::size_t> m_next{0};
};

}  // namespace kro::server
