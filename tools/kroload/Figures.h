#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"

namespace kro::load {

double percentile(std::vector<double> values, double p);
// "LABEL us p50/p99/max: a / b / c", the way every figure of kroload is printed.
void printPercentiles(const std::string& label, const std::vector<double>& values);
double secondsSince(Clock::time_point start);

// The VmRSS of a process in KiB, -1 when it cannot be read.
long residentKiB(int pid);

// Reads a process's resident memory every 10 ms on its own thread, so that short peaks show.
class ResidentSampler {
public:
    explicit ResidentSampler(int pid);
    ~ResidentSampler();
    void stop();
    // The last sample taken before `when`, and the largest of all.
    long before(Clock::time_point when) const;
    long peak() const;
    long last() const;

private:
    struct Sample {
        Clock::time_point at;
        long kib;
    };
    void run();

    int m_pid;
    mutable std::mutex m_mutex;
    std::vector<Sample> m_samples;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

}  // namespace kro::load
