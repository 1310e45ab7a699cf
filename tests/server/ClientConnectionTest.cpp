/*
 * Drives a real ClientConnection over loopback TCP and uses RecordingHandler to see what it hands
 * back. A huge first message fills the small socket buffers, so later sends stay queued inside the
 * connection. The tests then check queue order and status coalescing. They also check that
 * unwritten conversation messages are returned when the connection dies, and that kick limits and
 * sign-in deadlines close it. All asio work is run by the test calling poll or run_for on its
 * single io_context.
 */
#include "server/core/ClientConnection.h"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>

#include <chrono>
#include <map>

#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"

namespace kro::test {

using namespace kro::server;
namespace {

using namespace std::chrono_literals;

// Continues on every frame. It counts how often the connection ended and keeps each undelivered
// message and log line so the tests can inspect them afterwards.
class RecordingHandler : public ConnectionHandler {
public:
    Next handleFrame(ClientConnection&, const Frame&) override { return Next::Continue; }
    void connectionEnded(ClientConnection&) override { ++ended; }
    void undelivered(ClientConnection&, std::vector<SharedBuffer> messages) override {
        for (auto& message : messages) unsent.push_back(std::move(message));
    }
    void connectionLog(ClientConnection&, const std::string& line) override { lines.push_back(line); }

    int ended = 0;
    std::vector<SharedBuffer> unsent;
    std::vector<std::string> lines;
};

// The connection's send, deliver, queueStatus and kick calls all take a SharedBuffer, so each
// built message is wrapped here first.
SharedBuffer share(Buffer message) {
    return std::make_shared<const Buffer>(std::move(message));
}

// A ClientConnection on one end of a loopback connection, the other end a plain socket the test reads
// when it wants to. Both socket buffers are small, so what the test does not read stays queued
// inside the ClientConnection. Everything runs on the test's thread.
class ClientConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free loopback port, read back through local_endpoint.
        asio::ip::tcp::acceptor acceptor(m_io, {asio::ip::address_v4::loopback(), 0});
        m_peer.open(asio::ip::tcp::v4());
        // Set before connecting.
        m_peer.set_option(asio::socket_base::receive_buffer_size(4096));
        m_peer.connect(acceptor.local_endpoint());
        asio::ip::tcp::socket accepted = acceptor.accept();
        accepted.set_option(asio::socket_base::send_buffer_size(4096));
        m_client = std::make_shared<ClientConnection>(std::move(accepted), m_handler, 1, 0);
        m_client->start(60s);
    }

    void TearDown() override {
        // Closing and then running the loop lets the close and end handlers finish while the
        // handler and socket still exist.
        m_client->close();
        m_io.run_for(50ms);
    }

    // A message big enough to stay in flight while the peer does not read.
    void blockThePipe() {
        // Four MiB is far more than the two 4096-byte buffers hold, so the write stays in
        // progress; 20 ms lets it start.
        m_client->send(share(Buffer(4 * 1024 * 1024, std::byte{0})));
        m_io.run_for(20ms);
    }

    // Reads what arrives until the peer has seen `bytes` bytes or nothing comes for a while.
    Buffer readFromPeer(std::size_t bytes) {
        Buffer received;
        // Non-blocking reads return at once when nothing is waiting, so the loop keeps calling
        // poll and the connection keeps writing as the peer drains.
        m_peer.non_blocking(true);
        auto quietSince = std::chrono::steady_clock::now();
        while (received.size() < bytes && std::chrono::steady_clock::now() - quietSince < 2s) {
            m_io.poll();
            std::byte chunk[65536];
            std::error_code error;
            const std::size_t n = m_peer.read_some(asio::buffer(chunk), error);
            if (n > 0) {
                received.insert(received.end(), chunk, chunk + n);
                quietSince = std::chrono::steady_clock::now();
            }
        }
        return received;
    }

    // The concurrency hint 1 matches the single thread that runs every handler here.
    asio::io_context m_io{1};
    asio::ip::tcp::socket m_peer{m_io};
    RecordingHandler m_handler;
    std::shared_ptr<ClientConnection> m_client;
};

TEST_F(ClientConnectionTest, QueuedStatusesKeepTheNewestPerUserAndGoOutAfterAChat) {
    blockThePipe();
    // Ten thousand statuses for ten users; only the newest per user should still be pending when
    // the pipe drains.
    for (int i = 0; i < 10000; ++i) {
        const std::string user = "user" + std::to_string(i % 10);
        m_client->queueStatus(user, share(buildStatus({user, "S" + std::to_string(i)})));
    }
    const Buffer chat = buildChat({"alice", "", "bob", "", {}, ""}, "not stuck behind statuses");
    m_client->send(share(chat));

    // The byte target only bounds the wait, since readFromPeer also stops after 2 s with nothing
    // new.
    const Buffer received = readFromPeer(4 * 1024 * 1024 + chat.size() + 10 * 48);
    Framer framer(FramerSide::Client);
    // The first 4 MiB are the blocking message; framing starts right after it.
    framer.feed(ByteView(received).subspan(4 * 1024 * 1024));
    Frame frame;
    // The chat was sent after all the statuses, yet it must be the first frame behind the blocking
    // message.
    ASSERT_EQ(framer.next(frame), Framer::Result::Frame);
    EXPECT_EQ(frame.command, Command::Chat);
    std::map<std::string, std::string> latest;
    std::size_t statuses = 0;
    while (framer.next(frame) == Framer::Result::Frame) {
        StatusRec status;
        ASSERT_TRUE(decode(frame.record, status));
        latest[status.userId] = status.status;
        ++statuses;
    }
    EXPECT_EQ(statuses, 10u) << "one pending status per user";
    // User i % 10 == 0 is last set at i = 9990, and user9 at i = 9999.
    EXPECT_EQ(latest["user0"], "S9990");
    EXPECT_EQ(latest["user9"], "S9999");
}

TEST_F(ClientConnectionTest, ConversationMessagesNeverWrittenAreHandedBackAtTheEnd) {
    blockThePipe();
    for (int i = 0; i < 3; ++i) {
        // Conversation kind marks these as messages to hand back if they are never written.
        EXPECT_TRUE(m_client->deliver(share(buildChat({"alice", "", "bob", "", {}, ""}, "chat")),
                                      ClientConnection::Kind::Conversation));
    }
    EXPECT_TRUE(m_client->deliver(share(buildStatus({"carol", "Online"}))));
    m_io.poll();
    // Linger on with a zero timeout makes close send a reset, so the connection's pending write
    // fails instead of finishing.
    m_peer.set_option(asio::socket_base::linger(true, 0));
    m_peer.close();  // a reset: the write under way fails
    m_io.run_for(500ms);
    EXPECT_EQ(m_handler.ended, 1);
    // Only the three Conversation chats come back; the status sent with the default kind does not.
    EXPECT_EQ(m_handler.unsent.size(), 3u) << "the chats, not the notices";
    EXPECT_FALSE(
        m_client->deliver(share(buildStatus({"carol", "Away"})), ClientConnection::Kind::Conversation))
        << "an ended connection takes nothing more";
}

TEST_F(ClientConnectionTest, AKickedConnectionThatDoesNotReadIsClosedAfterItsLimit) {
    blockThePipe();
    // The pipe is still blocked, so the kick message cannot go out, and the 100 ms limit is what
    // ends the connection.
    m_client->kick(share(buildKikOut({"bye"})), 100ms);
    m_io.run_for(1s);
    EXPECT_EQ(m_handler.ended, 1);
    EXPECT_TRUE(m_client->closing());
}

TEST_F(ClientConnectionTest, AConnectionThatDoesNotSignInIsClosedAtItsDeadline) {
    // No sign-in frame is ever sent, so the deadline fires and the end is logged once.
    m_client->armSignInDeadline(100ms);
    m_io.run_for(1s);
    EXPECT_EQ(m_handler.ended, 1);
    ASSERT_EQ(m_handler.lines.size(), 1u);
    EXPECT_NE(m_handler.lines[0].find("without a sign-in"), std::string::npos);
}

TEST_F(ClientConnectionTest, ADisarmedDeadlineLeavesTheConnectionOpen) {
    m_client->armSignInDeadline(100ms);
    // Disarming before expiry means 300 ms later nothing has ended.
    m_client->disarmSignInDeadline();
    m_io.run_for(300ms);
    EXPECT_EQ(m_handler.ended, 0);
}

}  // namespace
}  // namespace kro::test
