/*
 * Turns the command line into Options and derives from them the user names and the connect route.
 * parse walks the arguments as flag/value pairs and hands each to apply, which fills one field and
 * may reject the value; exceptions from the stoi family end parsing as a failure too.
 * numberedUser, probeUsers and routeOf only read the resulting Options.
 */
#include "Options.h"

#include <algorithm>
#include <sstream>

namespace kro::load {

const char* const kUsage =
    "usage: kroload [options]\n"
    "  --server HOST:PORT       server to load (127.0.0.1:7412)\n"
    "  --clients M              simulated clients (100)\n"
    "  --prefix TEXT            their user ids are TEXT0 .. TEXT<M-1> (load)\n"
    "  --password PW            their password (pw)\n"
    "  --create-users DIR       first create the users (and --directory-users in all) in the data folder DIR\n"
    "  --directory-users N      accounts to have in the directory when creating (M)\n"
    "  --mode MODE              throughput: send as fast as possible; rate: send --rate messages per second;\n"
    "                           idle: sign in and hold; signin: sign in one after another with the directory;\n"
    "                           storm: sign in M clients, --in-flight at a time, while two probe users chat;\n"
    "                           disconnect: sign in M clients and the probe users, then close the M at once;\n"
    "                           kick: per round, send --stuck-mb to a user who never reads, then sign that\n"
    "                           user in again (the sender and default user are the first numbered users);\n"
    "                           refused: M cycles of connect, sign-in as absent0, absent1, ..., close\n"
    "  --rate R                 messages per second in rate mode (10000)\n"
    "  --seconds S              how long to send (10)\n"
    "  --server-pid PID         the server's process, for its resident memory\n"
    "  --statuses A,B,...       status words the clients send after signing in, in turn (none)\n"
    "  --users A,B,...          sign in these user ids instead of numbered ones (kick: the first is stuck)\n"
    "  --in-flight F            sign-ins outstanding at most, 0 for all at once (200)\n"
    "  --source-addresses K     connect from 127.0.x.y, K addresses in turn (1: no binding)\n"
    "  --probe-users A,B        the two chatting users of storm and disconnect (the last two numbered\n"
    "                           users of max(--directory-users, M + 2))\n"
    "  --rounds R               storm: storms one after another (1); kick: stuck readers kicked (40)\n"
    "  --stuck-mb M             kick: MB (2^20 bytes) sent to each stuck reader (30)\n";

namespace {

std::vector<std::string> words(const std::string& list) {
    std::vector<std::string> result;
    std::stringstream stream(list);
    // Splits on commas: an empty list gives no words, "a,,b" gives an empty middle word.
    for (std::string word; std::getline(stream, word, ',');) result.push_back(word);
    return result;
}

bool knownMode(const std::string& mode) {
    static const char* const kModes[] = {"throughput", "rate",       "idle", "signin",
                                         "storm",      "disconnect", "kick", "refused"};
    return std::find(std::begin(kModes), std::end(kModes), mode) != std::end(kModes);
}

bool apply(Options& o, const std::string& arg, const std::string& value) {
    if (arg == "--server") {
        // The last colon splits host from port, so only the text after it is converted.
        const auto colon = value.rfind(':');
        if (colon == std::string::npos) return false;
        o.host = value.substr(0, colon);
        // stoi throws when there is no number; parse turns that into nullopt.
        o.port = static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)));
    } else if (arg == "--clients") {
        o.clients = std::stoul(value);
    } else if (arg == "--prefix") {
        o.prefix = value;
    } else if (arg == "--password") {
        o.password = value;
    } else if (arg == "--create-users") {
        o.createIn = value;
    } else if (arg == "--directory-users") {
        o.directoryUsers = std::stoul(value);
    } else if (arg == "--mode") {
        // The mode is stored even when unknown, but the whole parse then fails.
        o.mode = value;
        return knownMode(value);
    } else if (arg == "--rate") {
        o.rate = std::stod(value);
    } else if (arg == "--seconds") {
        o.seconds = std::stod(value);
    } else if (arg == "--server-pid") {
        o.serverPid = std::stoi(value);
    } else if (arg == "--users") {
        o.users = words(value);
        // Sets the client count as well; a --clients given after it overrides that count.
        o.clients = o.users.size();
    } else if (arg == "--statuses") {
        o.statuses = words(value);
    } else if (arg == "--in-flight") {
        o.inFlight = std::stoul(value);
    } else if (arg == "--source-addresses") {
        o.sourceAddresses = std::stoul(value);
        // 1 means no binding; the limit 254 * 254 is how many addresses routeOf forms from two
        // octets running 1..254.
        return o.sourceAddresses >= 1 && o.sourceAddresses <= 254 * 254;
    } else if (arg == "--probe-users") {
        o.probeUsers = words(value);
        // Exactly two names are accepted.
        return o.probeUsers.size() == 2;
    } else if (arg == "--rounds") {
        o.rounds = std::stoul(value);
    } else if (arg == "--stuck-mb") {
        o.stuckMb = std::stod(value);
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        // A flag with no value after it fails the parse.
        if (i + 1 >= argc) return std::nullopt;
        try {
            if (!apply(o, argv[i], argv[i + 1])) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;  // a number that is none
        }
    }
    return o;
}

std::string numberedUser(const Options& o, std::size_t i) { return o.prefix + std::to_string(i); }

std::vector<std::string> probeUsers(const Options& o) {
    if (!o.probeUsers.empty()) return o.probeUsers;
    // With --clients 100 and no larger directory, numbered is 102, giving prefix100 and prefix101,
    // just past the clients' own 0..99.
    const std::size_t numbered = std::max(o.directoryUsers, o.clients + 2);
    return {numberedUser(o, numbered - 2), numberedUser(o, numbered - 1)};
}

Route routeOf(const Options& o) {
    Route route{{asio::ip::make_address(o.host), o.port}, {}};
    // One source address means no binding at all.
    if (o.sourceAddresses == 1) return route;
    for (std::size_t i = 0; i < o.sourceAddresses; ++i) {
        route.sources.push_back(asio::ip::make_address_v4(
            asio::ip::address_v4::bytes_type{127, 0, static_cast<unsigned char>(1 + i / 254),
                                             static_cast<unsigned char>(1 + i % 254)}));
    }
    return route;
}

}  // namespace kro::load
