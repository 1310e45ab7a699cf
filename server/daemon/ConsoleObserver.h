#pragma once

#include <mutex>
#include <ostream>

#include "server/core/SessionObserver.h"

namespace kro::server {

// The headless server's window: log lines go to a stream, one whole line at a time.
class ConsoleObserver : public SessionObserver {
public:
    explicit ConsoleObserver(std::ostream& out) : m_out(out) {}

    void connectionAdded(const ConnectionRow&) override {}
    void connectionUpdated(const ConnectionRow&) override {}
    void connectionRemoved(std::uint64_t) override {}
    void logLine(const std::string& line) override;

private:
    std::mutex m_mutex;
    std::ostream& m_out;
};

}  // namespace kro::server
