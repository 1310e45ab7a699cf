#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/Bytes.h"
#include "protocol/MsgHead.h"
#include "protocol/UserDetails.h"
#include "protocol/Vocabulary.h"

namespace kro {

// Refusal reasons of "faillog", and the "kikout" reason that follows every "faillog".
inline constexpr std::string_view kFailInvalidUsername = "invalid username";
inline constexpr std::string_view kFailInvalidPassword = "invalid password";
inline constexpr std::string_view kKickAfterFailLog = "faillog";

struct LoginRec {
    std::string userId;
    std::string password;      // cipher text of the plain password
    std::uint8_t relogin = 0;  // non-zero: automatic sign-in again, no directory text wanted
    bool operator==(const LoginRec&) const = default;
};

struct SucLogRec {
    std::string firstName;
    std::string serverAddresses;  // one IPv4 address per CR LF separated line
    std::string caption;
    std::uint16_t tcpPort = 0;
    std::uint16_t ftpPort = 0;
    std::uint16_t udpPort = 0;
    std::string rights;
    bool encryptMsg = false;
    std::int32_t maxFileSizeMb = 0;  // 0 = no limit
    std::int32_t directoryLength = 0;
    std::int32_t onlineLength = 0;
    bool operator==(const SucLogRec&) const = default;
};

struct FailLogRec {
    std::string reason;
    bool operator==(const FailLogRec&) const = default;
};

struct KickRec {
    std::string reason;
    bool operator==(const KickRec&) const = default;
};

struct StatusRec {
    std::string userId;
    std::string status;
    bool operator==(const StatusRec&) const = default;
};

struct ChgPassRec {
    std::string userId;
    std::string newPassword;
    bool operator==(const ChgPassRec&) const = default;
};

struct ChgInfoRec {
    std::string userId;
    UserDetails details;  // an empty birthday leaves the stored one unchanged
    bool operator==(const ChgInfoRec&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LoginRec& rec);
std::ostream& operator<<(std::ostream& out, const SucLogRec& rec);
std::ostream& operator<<(std::ostream& out, const FailLogRec& rec);
std::ostream& operator<<(std::ostream& out, const KickRec& rec);
std::ostream& operator<<(std::ostream& out, const StatusRec& rec);
std::ostream& operator<<(std::ostream& out, const ChgPassRec& rec);
std::ostream& operator<<(std::ostream& out, const ChgInfoRec& rec);

// encode writes the whole record into a buffer of at least its size; decode fails on a shorter one.
void encode(const LoginRec& rec, MutableBytes out);
void encode(const SucLogRec& rec, MutableBytes out);
void encode(const FailLogRec& rec, MutableBytes out);
void encode(const KickRec& rec, MutableBytes out);
void encode(const StatusRec& rec, MutableBytes out);
void encode(const ChgPassRec& rec, MutableBytes out);
void encode(const ChgInfoRec& rec, MutableBytes out);

bool decode(ByteView in, LoginRec& rec);
bool decode(ByteView in, SucLogRec& rec);
bool decode(ByteView in, FailLogRec& rec);
bool decode(ByteView in, KickRec& rec);
bool decode(ByteView in, StatusRec& rec);
bool decode(ByteView in, ChgPassRec& rec);
bool decode(ByteView in, ChgInfoRec& rec);

constexpr std::size_t recordSize(const LoginRec&) {
    return kLoginRecSize;
}
constexpr std::size_t recordSize(const SucLogRec&) {
    return kSucLogRecSize;
}
constexpr std::size_t recordSize(const FailLogRec&) {
    return kFailLogRecSize;
}
constexpr std::size_t recordSize(const KickRec&) {
    return kKickRecSize;
}
constexpr std::size_t recordSize(const StatusRec&) {
    return kStatusRecSize;
}
constexpr std::size_t recordSize(const ChgPassRec&) {
    return kChgPassRecSize;
}
constexpr std::size_t recordSize(const ChgInfoRec&) {
    return kChgInfoRecSize;
}

// Whole messages, header and record and payloads in one buffer, ready for one write.
Buffer buildLogin(const LoginRec& rec);
// The two length fields are taken from the texts; rec's own values are ignored.
Buffer buildSucLog(SucLogRec rec, std::string_view directoryText, std::string_view onlineText);
Buffer buildFailLog(const FailLogRec& rec);
Buffer buildKikOut(const KickRec& rec);
Buffer buildAlive();
Buffer buildStatus(const StatusRec& rec);
Buffer buildChgPass(const ChgPassRec& rec);
Buffer buildChgInfo(const ChgInfoRec& rec);

}  // namespace kro
