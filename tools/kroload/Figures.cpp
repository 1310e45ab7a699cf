/*
 * Number helpers for the load tool, plus a thread that reads a process's resident memory from
 * /proc every 10 ms. The sampler starts its thread in the constructor and stops it on stop or
 * destruction. before, peak and last read the samples under the same mutex the thread writes with,
 * and return -1 when no sample fits.
 */
#include "Figures.h"

#include <algorithm>
#include <fstream>
#include <iostream>

namespace kro::load {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Index floor(p × n), capped at n − 1: with 10 values p 0.99 picks index 9, and so does p 1.0,
    // the maximum.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void printPercentiles(const std::string& label, const std::vector<double>& values) {
    std::cout << label << " us p50/p99/max: " << percentile(values, 0.5) << " / " << percentile(values, 0.99)
              << " / " << percentile(values, 1.0);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the spaces after the label and stops at the unit that follows the number.
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    // A vanished process or a missing line gives -1, which the sampler stores like any other
    // sample.
    return -1;
}

ResidentSampler::ResidentSampler(int pid) : m_pid(pid), m_thread([this] { run(); }) {}

ResidentSampler::~ResidentSampler() { stop(); }

void ResidentSampler::stop() {
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
}

void ResidentSampler::run() {
    auto next = Clock::now();
    while (m_running) {
        const long kib = residentKiB(m_pid);
        {
            std::lock_guard lock(m_mutex);
            m_samples.push_back({Clock::now(), kib});
        }
        // Each deadline advances from the previous one rather than from now, so a slow read does
        // not push later samples back.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

long ResidentSampler::before(Clock::time_point when) const {
    std::lock_guard lock(m_mutex);
    long kib = -1;
    for (const Sample& sample : m_samples) {
        // Samples are appended in time order, so the loop ends with the latest one taken before
        // when.
        if (sample.at < when) kib = sample.kib;
    }
    return kib;
}

long ResidentSampler::peak() const {
    std::lock_guard lock(m_mutex);
    long kib = -1;
    for (const Sample& sample : m_samples) kib = std::max(kib, sample.kib);
    return kib;
}

long ResidentSampler::last() const {
    std::lock_guard lock(m_mutex);
    return m_samples.empty() ? -1 : m_samples.back().kib;
}

}  // namespace kro::load
