#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LoadClient.h"

namespace kro::load {

extern const char* const kUsage;

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 7412;
    std::size_t clients = 100;
    std::string prefix = "load";
    std::string password = "pw";
    std::string createIn;
    std::size_t directoryUsers = 0;
    std::string mode = "throughput";
    double rate = 10000;
    double seconds = 10;
    int serverPid = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> users;
    std::size_t inFlight = 200;  // 0: no limit
    std::size_t sourceAddresses = 1;
    std::vector<std::string> probeUsers;
    std::optional<std::size_t> rounds;  // unset: the mode's own default
    double stuckMb = 30;
};

std::optional<Options> parse(int argc, char** argv);

std::string numberedUser(const Options& o, std::size_t i);
// --probe-users, or the last two numbered users, which the storm's clients leave free.
std::vector<std::string> probeUsers(const Options& o);
Route routeOf(const Options& o);

}  // namespace kro::load
