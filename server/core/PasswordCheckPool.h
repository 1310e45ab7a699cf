#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kro::server {

// Worker threads for the slow work of a sign-in (the password hash and the account look-up),
// so that the I/O threads keep relaying while sign-ins wait here. The queue is bounded: a flood
// of sign-ins is refused instead of growing without end.
class PasswordCheckPool {
public:
    PasswordCheckPool(std::size_t threads, std::size_t maxWaiting);
    ~PasswordCheckPool();
    PasswordCheckPool(const PasswordCheckPool&) = delete;
    PasswordCheckPool& operator=(const PasswordCheckPool&) = delete;

    // False when maxWaiting jobs already wait; the job then never runs.
    bool submit(std::function<void()> job);

private:
    void work();

    std::size_t m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace kro::server
