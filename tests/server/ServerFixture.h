#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QtPrinters.h"
#include "TestClient.h"
#include "protocol/ConversationRecords.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"
#include "server/core/KroServer.h"

namespace kro::test {

using namespace kro::server;

// Keeps what the core reports, for tests to look at.
class RecordingObserver : public SessionObserver {
public:
    void connectionAdded(const ConnectionRow& row) override;
    void connectionUpdated(const ConnectionRow& row) override;
    void connectionRemoved(std::uint64_t connectionId) override;
    void logLine(const std::string& line) override;

    std::vector<std::string> lines();
    bool waitForLine(const std::string& part,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    std::size_t rows();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::map<std::uint64_t, ConnectionRow> m_rows;
};

// A real server on a loopback port with a fresh data folder and database. With
// KRO_TEST_DATABASE=postgresql the database is a fresh PostgreSQL database on the server that
// KRO_TEST_PG_PORT names.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (again) with the fixture's configuration; the data folder stays.
    void startServer();
    void stopServer();
    ServerConfig& config() { return m_config; }
    KroServer& server() { return *m_server; }
    ServerStore& store() { return *m_server->store(); }
    std::uint16_t port() const { return m_port; }
    QString dataDir() const { return m_dir.path(); }

    void addUser(const std::string& userId, const std::string& password, const std::string& dept = "",
                 const std::string& rights = "");
    void addDept(const std::string& name, const std::string& rights = "11111111");

    std::unique_ptr<TestClient> connect();
    // Connects, signs in and takes the "suclog"; fails the test when the answer is anything else.
    std::unique_ptr<TestClient> signIn(const std::string& userId, const std::string& password,
                                       Received* answer = nullptr, std::uint8_t relogin = 0);
    Buffer login(const std::string& userId, const std::string& password, std::uint8_t relogin = 0) const;

    RecordingObserver m_observer;
    TextCipher m_cipher{kDefaultCipherPassPhrase};

private:
    QTemporaryDir m_dir;
    ServerConfig m_config;
    std::unique_ptr<KroServer> m_server;
    std::uint16_t m_port = 0;
};

// The font of the tests' chats.
inline const MessageFont kChatFont{"clRed", "Arial", 10, true, false, false};

// A server with alice, bob, carol and dave (password "pw") and the chats they send each other.
class ConversationFixture : public ServerFixture {
protected:
    void SetUp() override;
    static Buffer chat(const std::string& from, const std::string& to, const std::string& text);
};

// The record of a message, decoded.
template <typename Rec>
Rec recordOf(const Received& message) {
    Rec rec;
    EXPECT_TRUE(decode(message.record, rec));
    return rec;
}

}  // namespace kro::test
