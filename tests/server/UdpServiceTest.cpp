/*
 * Checks the server's UDP service end to end against a server run by ServerFixture. UdpPeer sends
 * datagrams from a chosen loopback address and waits for answers, while signed-in TestClient
 * connections watch what the server relays. Probes must be answered to their sender with the
 * source address the server saw. Call invitations must reach the named receiver only when the
 * sender is signed in from the datagram's source address, and invitations sent over the connection
 * are checked against the user signed in there. Refusals are checked by silence within a time-out
 * and, for dropped invitations, by a log line.
 */
#include "server/core/UdpService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerFixture.h"
#include "protocol/UdpRecords.h"

namespace kro::test {
namespace {

const std::string kCallId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// A UDP socket on a loopback address of its own choosing.
class UdpPeer {
public:
    // sin_port stays zero, so bind takes a free port; getsockname then reads it back so tests can
    // compare it with the port the server reports.
    explicit UdpPeer(const char* address = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t size = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
        m_port = ntohs(local.sin_port);
    }
    ~UdpPeer() { ::close(m_fd); }

    void sendTo(std::uint16_t port, ByteView datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::optional<Buffer> receive(int timeoutMs = 1000) {
        pollfd poller{m_fd, POLLIN, 0};
        if (::poll(&poller, 1, timeoutMs) <= 0) return std::nullopt;
        Buffer datagram(2048);
        const auto n = ::recv(m_fd, datagram.data(), datagram.size(), 0);
        // A failed recv yields an empty buffer rather than nothing.
        datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return datagram;
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

class UdpServiceTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        if (IsSkipped()) return;
        addUser("alice", "pw");
        addUser("bob", "pw");
    }

    static AvInviteRec invitation(const std::string& from, const std::string& to) {
        // Every test builds the same call id and caller details; only the sender and receiver ids
        // vary.
        return {kCallId, from, "Alice", "192.168.1.20:1974;", "", "", to, "Bob", 1, false, -1};
    }
};

TEST_F(UdpServiceTest, ProbeIsAnsweredWithTheSourceAsTheServerSawIt) {
    UdpPeer peer;
    Buffer probe = buildProbe({"127.0.0.1"});
    // Bytes 8 to 11 are overwritten, so the echo check below fails if the server rebuilds the
    // header instead of returning the first 16 bytes as they came.
    for (std::size_t i = 8; i < 12; ++i) probe[i] = std::byte{0xA5};  // padding as a sender's buffer held it
    peer.sendTo(server().udpPort(), probe);
    const auto answer = peer.receive();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 85u);
    EXPECT_TRUE(std::equal(probe.begin(), probe.begin() + 16, answer->begin()))
        << "the header comes back unchanged";
    ProbeRec rec;
    ASSERT_TRUE(parseProbe(*answer, rec));
    EXPECT_EQ(rec, (ProbeRec{"127.0.0.1", "127.0.0.1", std::to_string(peer.port())}));
}

TEST_F(UdpServiceTest, InvitationReachesTheReceiverInAnyLetterCaseWithTheCallersAddress) {
    auto alice = signIn("alice", "pw");
    // Bob signs in as 'BoB' while the invitation names 'bob', so the receiver must be found
    // regardless of letter case.
    auto bob = signIn("BoB", "pw");
    UdpPeer peer;
    Buffer datagram = buildAvInvite(invitation("alice", "bob"));
    for (std::size_t i = 9; i < 12; ++i) datagram[i] = std::byte{0x5A};
    peer.sendTo(server().udpPort(), datagram);
    const auto relayed = bob->receiveCommand(Command::AvInvite);
    ASSERT_TRUE(relayed);
    ASSERT_EQ(relayed->message.size(), 275u);
    EXPECT_TRUE(std::equal(datagram.begin(), datagram.begin() + 16, relayed->message.begin()))
        << "the header is relayed as the caller built it";
    const auto rec = recordOf<AvInviteRec>(*relayed);
    // The public address and port are those the server saw the datagram come from, while the
    // address list goes on as the caller wrote it.
    EXPECT_EQ(rec.publicIp, "127.0.0.1");
    EXPECT_EQ(rec.publicPort, std::to_string(peer.port()));
    EXPECT_EQ(rec.addressList, "192.168.1.20:1974;");
    EXPECT_TRUE(peer.receive(200) == std::nullopt) << "no answer over UDP";
}

TEST_F(UdpServiceTest, InvitationFromSomeoneNotSignedInFromThereIsDropped) {
    auto bob = signIn("bob", "pw");
    UdpPeer peer;
    peer.sendTo(server().udpPort(), buildAvInvite(invitation("alice", "bob")));
    EXPECT_TRUE(bob->quiet()) << "alice is not signed in";

    auto alice = signIn("alice", "pw");
    UdpPeer elsewhere("127.0.0.2");
    elsewhere.sendTo(server().udpPort(), buildAvInvite(invitation("alice", "bob")));
    EXPECT_TRUE(bob->quiet()) << "alice's connection is not on 127.0.0.2";
    EXPECT_TRUE(m_observer.waitForLine("dropped an invitation from 127.0.0.2"));
}

TEST_F(UdpServiceTest, ShortAndUnknownDatagramsGetNothing) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    UdpPeer peer;
    const Buffer probe = buildProbe({"127.0.0.1"});
    const Buffer invite = buildAvInvite(invitation("alice", "bob"));
    // Truncated copies of valid datagrams and foreign bytes must all be ignored: neither answered
    // over UDP nor relayed.
    peer.sendTo(server().udpPort(), ByteView(probe).first(84));
    peer.sendTo(server().udpPort(), ByteView(invite).first(274));
    peer.sendTo(server().udpPort(), ByteView(probe).first(10));
    peer.sendTo(server().udpPort(), asBytes("hello there, this is not a datagram of ours"));
    EXPECT_FALSE(peer.receive(300));
    EXPECT_TRUE(bob->quiet());
}

// Through a proxy the connection's address is the proxy's, so the client sends its records over
// the connection; the sender is who signed in there, and the record goes on as it came.
TEST_F(UdpServiceTest, AnInvitationOverTheConnectionIsRelayedOnlyForItsSignedInSender) {
    auto alice = signIn("alice", "pw");
    auto bob = signIn("bob", "pw");
    AvInviteRec fromAlice = invitation("alice", "BOB");
    fromAlice.publicIp = "203.0.113.7";
    fromAlice.publicPort = "40000";
    alice->send(buildAvInvite(fromAlice));
    const auto relayed = bob->receiveCommand(Command::AvInvite);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(recordOf<AvInviteRec>(*relayed), fromAlice);

    alice->send(buildAvInvite(invitation("carol", "bob")));
    EXPECT_TRUE(bob->quiet()) << "alice may not speak for carol";
    EXPECT_TRUE(m_observer.waitForLine("dropped a call invitation whose sender id 'carol'"));
}

}  // namespace
}  // namespace kro::test
