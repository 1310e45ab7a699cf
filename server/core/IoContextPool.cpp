/*
 * Creates at least one io_context, each told to expect a single thread, runs each on a thread of
 * its own and hands them out in turn through next(). run() starts the threads; stop(), which the
 * destructor also calls, drops the work guards, stops every context and joins the threads.
 */
#include "server/core/IoContextPool.h"

namespace kro::server {

IoContextPool::IoContextPool(std::size_t threads) {
    // A count of 0 still yields one context.
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        m_contexts.push_back(std::make_unique<asio::io_context>(1));
    }
}

IoContextPool::~IoContextPool() {
    stop();
}

void IoContextPool::run() {
    for (auto& context : m_contexts) {
        context->restart();
        m_guards.push_back(asio::make_work_guard(*context));
        m_threads.emplace_back([&context] { context->run(); });
    }
}

void IoContextPool::stop() {
    m_guards.clear();
    for (auto& context : m_contexts) context->stop();
    for (auto& thread : m_threads) thread.join();
    m_threads.clear();
}

std::vector<asio::any_io_executor> IoContextPool::executors() {
    std::vector<asio::any_io_executor> executors;
    for (auto& context : m_contexts) executors.push_back(context->get_executor());
    return executors;
}

asio::io_context& IoContextPool::next() {
    // m_next is atomic, so callers on any thread share the rotation; with 3 contexts, calls return
    // 0, 1, 2, 0 and so on.
    return *m_contexts[m_next++ % m_contexts.size()];
}

}  // namespace kro::server
