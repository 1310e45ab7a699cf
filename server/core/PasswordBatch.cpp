/*
 * Hashes a list of passwords on a shared work queue. The calling thread and up to threads−1 extra
 * threads each claim the next index from an atomic counter, so each slot of the result is written
 * by one thread and keeps the order of the input. The first exception is kept and rethrown once
 * all threads are joined.
 */
#include "server/core/PasswordBatch.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/core/PasswordHash.h"

namespace kro::server {
namespace {

std::string hashOf(const std::optional<std::string>& password) {
    if (password) return hashPassword(*password);
    std::array<char, 32> secret;
    randombytes_buf(secret.data(), secret.size());
    return hashPassword(std::string_view(secret.data(), secret.size()));
}

}  // namespace

std::vector<std::string> hashPasswords(const std::vector<std::optional<std::string>>& passwords,
                                       unsigned threads) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    std::vector<std::string> hashes(passwords.size());
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t i = next++; i < passwords.size(); i = next++) hashes[i] = hashOf(passwords[i]);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
            // Pushing the counter to the end makes the other threads stop after the hash they are
            // working on.
            next = passwords.size();
        }
    };
    // There are never more threads than passwords: 8 threads for 3 passwords give 3, the caller
    // and two workers; 0 threads or an empty list give 1.
    const std::size_t count = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(passwords.size(), 1));
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
    for (auto& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    return hashes;
}

}  // namespace kro::server
