#pragma once

#include <cstdint>
#include <string>

namespace kro::server {

// One row of the Active Users view.
struct ConnectionRow {
    std::uint64_t connectionId = 0;
    std::string userId;
    std::string deptName;
    std::string peerIp;
    std::uint16_t peerPort = 0;
    std::string signInTime;
};

// What the server core reports to its window or console. Called from the I/O threads: an
// implementation hands the call over to its own thread and returns at once.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void connectionAdded(const ConnectionRow& row) = 0;
    virtual void connectionUpdated(const ConnectionRow& row) = 0;
    virtual void connectionRemoved(std::uint64_t connectionId) = 0;
    virtual void logLine(const std::string& line) = 0;
    // A user changed their own details: views of the directory are out of date. Any thread.
    virtual void directoryChanged() {}
};

}  // namespace kro::server
