/*
 * Runs submitted jobs on a fixed set of threads, at least one, which take them from a shared queue
 * under one mutex in the order they came. Destruction sets the stop flag and joins every thread.
 * Jobs still queued at that point never run, and a job being run is finished first.
 */
#include "server/core/PasswordCheckPool.h"

namespace kro::server {

PasswordCheckPool::PasswordCheckPool(std::size_t threads, std::size_t maxWaiting) : m_maxWaiting(maxWaiting) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

PasswordCheckPool::~PasswordCheckPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) thread.join();
}

bool PasswordCheckPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        // Jobs are also refused once the destructor has begun; with maxWaiting 0 every job is
        // refused.
        if (m_stopping || m_jobs.size() >= m_maxWaiting) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void PasswordCheckPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace kro::server
