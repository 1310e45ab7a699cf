#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kro::server {

class FtpService;

// One FTP control connection and its data connections. Commands are handled one at a time; a
// transfer runs to its end before the next command is read, as the clients expect.
class FtpSession : public std::enable_shared_from_this<FtpSession> {
public:
    FtpSession(asio::ip::tcp::socket control, FtpService& service);
    ~FtpSession();

    void start();
    asio::any_io_executor executor() { return m_control.get_executor(); }

private:
    using Data = std::shared_ptr<asio::ip::tcp::socket>;

    // A file of a transfer: closed when the last handler holding it is gone, and, for an upload
    // that did not complete, removed.
    struct OpenFile {
        explicit OpenFile(int descriptor, std::filesystem::path temporary = {})
            : fd(descriptor), removeOnDrop(std::move(temporary)) {}
        ~OpenFile();
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        int fd;
        std::filesystem::path removeOnDrop;
        bool tooLarge = false;
    };
    using File = std::shared_ptr<OpenFile>;

    void readCommand();
    void onCommand(const std::string& line);
    void reply(const std::string& text, bool thenRead = true);
    void replyAndClose(const std::string& text);
    void armIdleTimer();

    void doPass(const std::string& argument);
    void doPasv(bool extended);
    void doPort(const std::string& argument);
    void doSize(const std::string& argument);
    void doRest(const std::string& argument);
    void doRetr(const std::string& argument);
    void doStor(const std::string& argument);

    std::optional<std::filesystem::path> resolve(const std::string& argument);
    // Opens the data connection the client asked for, then calls next (or replies 425).
    void openData(std::function<void(Data)> next);
    void onDataOpen(const std::error_code& error, Data data, const std::function<void(Data)>& next);
    void sendFile(Data data, File file, std::uint64_t offset, std::uint64_t end);
    void receiveFile(Data data, File file, std::filesystem::path target, std::uint64_t received);
    void endUpload(Data data, File file, std::filesystem::path target);
    void completeUpload(Data data, const File& file, const std::filesystem::path& target);
    void armDataTimer(const Data& data);
    void finishTransfer(Data data, const std::string& text);

    asio::ip::tcp::socket m_control;
    FtpService& m_service;
    std::string m_address;
    asio::streambuf m_input;
    asio::steady_timer m_idle;
    asio::steady_timer m_dataTimer;
    std::string m_user;
    bool m_loggedIn = false;
    std::uint64_t m_restOffset = 0;
    std::unique_ptr<asio::ip::tcp::acceptor> m_passive;
    std::optional<asio::ip::tcp::endpoint> m_active;
    std::array<char, 64 * 1024> m_buffer{};
};

}  // namespace kro::server
