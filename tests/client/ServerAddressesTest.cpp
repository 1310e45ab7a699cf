/*
 * Tests ServerAddresses, which holds the host list that a sign-in supplies and marks hosts from
 * UDP probe answers. Each answer names a host and the IP and port at which the server saw the
 * client. A match with a local IP and the local port marks the host direct; any other answer marks
 * it answered only. From these flags the class chooses the FTP route, with its passive flag, and
 * the invitation route. Datagrams that are not answers are dropped, and reset starts the list
 * over.
 */
#include "client/core/ServerAddresses.h"

#include <gtest/gtest.h>

#include "protocol/UdpRecords.h"

namespace kro::client {
namespace {

// These are the client's own addresses and port; an answer that saw one of these means no address
// translation lay between.
const std::vector<std::string> kLocalIps = {"127.0.0.1", "192.168.1.5"};
constexpr std::uint16_t kLocalPort = 1975;

// Builds a probe answer as the server sends it: the probed host plus the seen IP and port.
Buffer answer(const std::string& host, const std::string& seenIp, const std::string& seenPort) {
    return buildProbe({host, seenIp, seenPort});
}

// Each row holds the datagrams fed in order, the list expected afterwards, and the FTP and
// invitation routes expected, if any.
struct ProbeCase {
    const char* name;
    std::vector<Buffer> answers;
    std::vector<ServerAddress> expected;
    std::optional<FtpRoute> route;
    std::optional<std::string> inviteRoute;
};

class ServerAddressesTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ServerAddressesTest, AnswersSetTheFlagsAndChooseTheFileStoreRoute) {
    ServerAddresses addresses;
    // Every row starts from the same three hosts, separated by \r\n.
    addresses.reset("192.168.1.1\r\nchat.example\r\n10.0.0.1\r\n");
    // The return value is ignored here; only the resulting state is compared.
    for (const Buffer& datagram : GetParam().answers) addresses.takeAnswer(datagram, kLocalIps, kLocalPort);
    EXPECT_EQ(addresses.entries(), GetParam().expected);
    EXPECT_EQ(addresses.ftpRoute(), GetParam().route);
    EXPECT_EQ(addresses.inviteRoute(), GetParam().inviteRoute);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, ServerAddressesTest,
    testing::Values(
        ProbeCase{"NothingAnswered", {}, {{"192.168.1.1"}, {"chat.example"}, {"10.0.0.1"}}, std::nullopt,
                  std::nullopt},
        ProbeCase{"SeenThroughTranslationIsPassive",
                  {answer("chat.example", "203.0.113.9", "40000"), answer("10.0.0.1", "203.0.113.9", "40001")},
                  {{"192.168.1.1"},
                   {"chat.example", false, true, "203.0.113.9", "40000"},
                   {"10.0.0.1", false, true, "203.0.113.9", "40001"}},
                  FtpRoute{"10.0.0.1", true},
                  "chat.example"},
        ProbeCase{"ADirectHostWinsInActiveMode",
                  {answer("192.168.1.1", "192.168.1.5", "1975"), answer("chat.example", "203.0.113.9", "40000")},
                  {{"192.168.1.1", true, true, "192.168.1.5", "1975"},
                   {"chat.example", false, true, "203.0.113.9", "40000"},
                   {"10.0.0.1"}},
                  FtpRoute{"192.168.1.1", false},
                  "chat.example"},
        ProbeCase{"AnotherPortIsNotDirect",
                  {answer("192.168.1.1", "192.168.1.5", "1976")},
                  {{"192.168.1.1", false, true, "192.168.1.5", "1976"}, {"chat.example"}, {"10.0.0.1"}},
                  FtpRoute{"192.168.1.1", true},
                  "192.168.1.1"},
        ProbeCase{"OnlyDirectHostsLeaveInvitationsToTheSignInHost",
                  {answer("192.168.1.1", "192.168.1.5", "1975")},
                  {{"192.168.1.1", true, true, "192.168.1.5", "1975"}, {"chat.example"}, {"10.0.0.1"}},
                  FtpRoute{"192.168.1.1", false},
                  std::nullopt},
        ProbeCase{"AnswersForUnknownHostsChangeNothing",
                  {answer("elsewhere.example", "192.168.1.5", "1975")},
                  {{"192.168.1.1"}, {"chat.example"}, {"10.0.0.1"}},
                  std::nullopt,
                  std::nullopt}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// Each datagram that is not an answer must be refused and leave the host unmarked.
TEST(ServerAddressesDatagrams, WhatIsNotAProbeAnswerIsDropped) {
    ServerAddresses addresses;
    addresses.reset("192.168.1.1\r\n");
    // A probe has the full datagram size but carries no seen address, so it is refused as an
    // answer.
    const Buffer probe = ServerAddresses::probeFor("192.168.1.1");
    EXPECT_EQ(probe.size(), kProbeDatagramSize);
    EXPECT_FALSE(addresses.takeAnswer(probe, kLocalIps, kLocalPort)) << "a probe as sent carries no source";
    Buffer cut = answer("192.168.1.1", "192.168.1.5", "1975");
    // Cut to 40 bytes, an otherwise valid answer is refused.
    cut.resize(40);
    EXPECT_FALSE(addresses.takeAnswer(cut, kLocalIps, kLocalPort));
    EXPECT_FALSE(addresses.takeAnswer(asBytes("hello there, this is not a probe at all"), kLocalIps, kLocalPort));
    // None of the refused datagrams marked the host as answered.
    EXPECT_FALSE(addresses.entries()[0].answered);
    // A reset replaces the whole list, so the earlier host is gone.
    addresses.reset("10.0.0.2\r\n");
    EXPECT_EQ(addresses.entries(), (std::vector<ServerAddress>{{"10.0.0.2"}})) << "a new sign-in starts over";
}

}  // namespace
}  // namespace kro::client
