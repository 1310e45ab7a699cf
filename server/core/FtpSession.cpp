/*
 * Runs one FTP control connection as a chain of asynchronous handlers. start sends the greeting,
 * each reply then reads the next line, and onCommand passes it to a do* method that sends its own
 * reply. Every handler holds the session through shared_from_this, so the session lives while any
 * read, write, wait or transfer still refers to it. RETR and STOR go through openData, which uses
 * whichever data mode the last PASV, EPSV or PORT chose and then hands the socket to sendFile or
 * receiveFile. Both transfer paths end in finishTransfer, whose reply restarts command reading.
 */
#include "server/core/FtpSession.h"

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>

#include "server/core/FtpPaths.h"
#include "server/core/FtpService.h"

namespace kro::server {
namespace {

// A command line longer than this is not FTP.
constexpr std::size_t kMaxLine = 1024;
// kIdleTimeout covers the wait between commands, kDataTimeout the wait for the client to reach a
// passive port, kDataIdleTimeout a stalled transfer, and kUploadGrace the wait in endUpload after
// the upload data ends.
constexpr auto kIdleTimeout = std::chrono::minutes(5);
constexpr auto kDataTimeout = std::chrono::seconds(30);
constexpr auto kDataIdleTimeout = std::chrono::minutes(2);
constexpr auto kUploadGrace = std::chrono::milliseconds(50);
// Sent between two looks at the other connections of this thread.
constexpr std::size_t kSendChunk = 16 * 1024 * 1024;
// One sendFile call stops after this many bytes (four chunks) and yields through async_wait, even
// while the socket still has room.
constexpr std::uint64_t kSendTurn = 64 * 1024 * 1024;
// The longest one blocking send step may hold the thread.
constexpr timeval kSendStep{0, 20000};

// Each character goes through unsigned char because std::toupper is undefined for negative values
// other than EOF.
std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The generator is per thread and seeded once, so sessions on different pool threads share no
// state. The name is kUploadPrefix followed by a decimal 64-bit number. doStor opens it with
// O_EXCL, so a clash fails rather than reusing a file.
std::string temporaryName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::string(kUploadPrefix) + std::to_string(random());
}

// Errors are ignored because the socket may already be shut or closed, for example by the data
// timer before finishTransfer runs.
void closeData(const std::shared_ptr<asio::ip::tcp::socket>& data) {
    std::error_code ignored;
    data->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    data->close(ignored);
}

}  // namespace

// m_input is capped at kMaxLine, so a longer line makes async_read_until fail with not_found. Both
// timers run on the control socket's executor.
FtpSession::FtpSession(asio::ip::tcp::socket control, FtpService& service)
    : m_control(std::move(control)),
      m_service(service),
      m_input(kMaxLine),
      m_idle(m_control.get_executor()),
      m_dataTimer(m_control.get_executor()) {
    // The peer address is kept as text. doPort and openData compare against it, and the destructor
    // hands it back to the service.
    std::error_code error;
    m_address = m_control.remote_endpoint(error).address().to_string();
}

// This runs when the last handler holding the File is gone. If an upload never reached
// completeUpload, removeOnDrop still names its temporary file and that file is unlinked.
FtpSession::OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
    if (!removeOnDrop.empty()) ::unlink(removeOnDrop.c_str());
}

// This runs once, when no handler holds the session any more, and frees the session's place in the
// service's connection limits.
FtpSession::~FtpSession() {
    m_service.sessionEnded(m_address);
}

// The greeting uses the default thenRead, so its completion starts the read loop. The session must
// already be owned by a shared_ptr, because reply calls shared_from_this.
void FtpSession::start() {
    reply("220 Indy FTP Server ready.");
}

// expires_after cancels any pending wait, so arming before each read restarts the countdown. The
// weak pointer keeps the timer from holding the session alive, and a cancelled wait does nothing.
void FtpSession::armIdleTimer() {
    m_idle.expires_after(kIdleTimeout);
    m_idle.async_wait([weak = weak_from_this()](const std::error_code& error) {
        if (auto self = weak.lock(); self && !error) self->replyAndClose("421 Timeout.");
    });
}

void FtpSession::readCommand() {
    armIdleTimer();
    asio::async_read_until(m_control, m_input, '\n',
                           [self = shared_from_this()](const std::error_code& error, std::size_t n) {
                               // not_found means kMaxLine bytes arrived without a newline.
                               if (error == asio::error::not_found)
                                   return self->replyAndClose("500 Line too long.");
                               // Any other error, such as the peer closing or replyAndClose
                               // closing the socket, ends the loop without queuing another read.
                               if (error) {
                                   self->m_idle.cancel();
                                   return;
                               }
                               // n counts up to and including the newline. Bytes after it, such as
                               // a pipelined command, stay buffered for the next read.
                               const auto data = self->m_input.data();
                               std::string line(asio::buffers_begin(data),
                                                asio::buffers_begin(data) + static_cast<std::ptrdiff_t>(n));
                               self->m_input.consume(n);
                               // Both CRLF and a bare LF are accepted.
                               while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                                   line.pop_back();
                               self->onCommand(line);
                           });
}

// The message lives in a shared_ptr captured by the handler, so the buffer outlives the
// asynchronous write. With thenRead false, as for 150 before a transfer, no command is read until
// the transfer's final reply.
void FtpSession::reply(const std::string& text, bool thenRead) {
    auto message = std::make_shared<std::string>(text + "\r\n");
    asio::async_write(
        m_control, asio::buffer(*message),
        [self = shared_from_this(), message, thenRead](const std::error_code& error, std::size_t) {
            if (!error && thenRead) self->readCommand();
        });
}

// The idle timer is cancelled so a 421 cannot follow. Closing the socket after the write makes the
// pending read fail, which ends the loop.
void FtpSession::replyAndClose(const std::string& text) {
    m_idle.cancel();
    auto message = std::make_shared<std::string>(text + "\r\n");
    asio::async_write(m_control, asio::buffer(*message),
                      [self = shared_from_this(), message](const std::error_code&, std::size_t) {
                          std::error_code ignored;
                          self->m_control.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                          self->m_control.close(ignored);
                      });
}

// The verb is the text before the first space, upper-cased, and the argument is the rest as sent.
// For example, "stor my file.bin" gives STOR and "my file.bin".
void FtpSession::onCommand(const std::string& line) {
    const auto space = line.find(' ');
    const std::string verb = upperCase(line.substr(0, space));
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);

    if (verb == "USER") {
        m_user = argument;
        m_loggedIn = false;
        return reply("331 User name okay, need password.");
    }
    if (verb == "PASS") return doPass(argument);
    if (verb == "QUIT") return replyAndClose("221 Goodbye.");
    if (verb == "SYST") return reply("215 WIN32");
    if (verb == "NOOP") return reply("200 NOOP command successful.");
    if (verb == "FEAT") return reply("211-Features:\r\n SIZE\r\n REST STREAM\r\n EPSV\r\n PASV\r\n211 End");

    // Verbs outside this list and not handled above get 500, and the listed ones need a login. The
    // final call to doStor relies on STOR being the only listed verb not checked before it.
    static const std::string kNeedLogin[] = {"TYPE", "PWD",  "CWD",  "PASV", "EPSV",
                                             "PORT", "SIZE", "REST", "RETR", "STOR"};
    if (std::find(std::begin(kNeedLogin), std::end(kNeedLogin), verb) == std::end(kNeedLogin)) {
        return reply("500 Syntax error, command unrecognized.");
    }
    if (!m_loggedIn) return reply("530 Please login with USER and PASS.");
    if (verb == "TYPE") {
        const std::string type = upperCase(argument);
        // Every accepted type is answered as binary, since transfers always move raw bytes.
        if (type == "I" || type == "A" || type == "L 8" || type == "A N") return reply("200 Type set to I.");
        return reply("504 Command not implemented for that parameter.");
    }
    // Only the root directory exists, so PWD is fixed and CWD succeeds only for "/".
    if (verb == "PWD") return reply("257 \"/\" is current directory.");
    if (verb == "CWD")
        return reply(argument == "/" ? "250 CWD command successful." : "550 No such directory.");
    if (verb == "PASV" || verb == "EPSV") return doPasv(verb == "EPSV");
    if (verb == "PORT") return doPort(argument);
    if (verb == "SIZE") return doSize(argument);
    if (verb == "REST") return doRest(argument);
    if (verb == "RETR") return doRetr(argument);
    return doStor(argument);
}

// A failed PASS keeps m_user, so the client may send PASS again. USER resets m_loggedIn.
void FtpSession::doPass(const std::string& argument) {
    if (m_user.empty()) return reply("503 Login with USER first.");
    m_loggedIn = m_service.authenticate(m_user, argument);
    if (m_loggedIn) return reply("230 User logged in, proceed.");
    m_service.log("FTP sign-in refused for '" + m_user + "' from " + m_address);
    reply("530 Login incorrect.");
}

void FtpSession::doPasv(bool extended) {
    // A new PASV drops any earlier PORT target or listener, so only the latest mode counts.
    m_active.reset();
    m_passive.reset();
    std::error_code error;
    const auto local = m_control.local_endpoint(error).address();
    const auto& settings = m_service.settings();
    const std::uint16_t first = settings.passiveMin;
    // The range is passiveMin to max(passiveMin, passiveMax). With 0 and 0 there is one attempt on
    // port 0 and the system picks a free port. With 50000 and 50010, up to 11 ports are tried. The
    // counter is 32-bit, so a last port of 65535 cannot wrap it.
    const std::uint16_t last = std::max(settings.passiveMin, settings.passiveMax);
    for (std::uint32_t port = first; port <= last && !m_passive; ++port) {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(m_control.get_executor());
        // The listener is IPv4 and bound to the local address of the control connection, which is
        // the address the client already reaches.
        acceptor->open(asio::ip::tcp::v4(), error);
        if (!error) acceptor->bind({local, static_cast<std::uint16_t>(port)}, error);
        if (!error) acceptor->listen(1, error);
        if (!error) m_passive = std::move(acceptor);
    }
    if (!m_passive) return reply("425 Can't open passive connection.");
    // The actual port is read back, which matters when port 0 was bound.
    const std::uint16_t port = m_passive->local_endpoint(error).port();
    if (extended) return reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    std::string address = local.to_string();
    std::replace(address.begin(), address.end(), '.', ',');
    reply("227 Entering Passive Mode (" + address + "," + std::to_string(port / 256) + "," +
          std::to_string(port % 256) + ").");
}

// Active mode only towards the client's own address, so the server cannot be used to reach others.
void FtpSession::doPort(const std::string& argument) {
    unsigned parts[6];
    int count = 0;
    const char* at = argument.data();
    const char* end = argument.data() + argument.size();
    while (count < 6 && at < end) {
        const auto [next, error] = std::from_chars(at, end, parts[count]);
        if (error != std::errc{} || parts[count] > 255) break;
        ++count;
        // Only a comma is skipped. Any other separator makes the next from_chars fail, which
        // leaves count below 6.
        at = next < end && *next == ',' ? next + 1 : next;
    }
    // at != end rejects trailing text after the sixth number.
    if (count != 6 || at != end) return reply("501 Syntax error in parameters or arguments.");
    const std::string ip = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
    // The four numbers are compared as text with the control peer's address.
    if (ip != m_address) return reply("500 Illegal PORT command.");
    m_passive.reset();
    m_active = asio::ip::tcp::endpoint(asio::ip::make_address_v4(ip),
                                       static_cast<std::uint16_t>(parts[4] * 256 + parts[5]));
    reply("200 PORT command successful.");
}

// On refusal this sends the 553 itself, so callers just return when no path comes back.
std::optional<std::filesystem::path> FtpSession::resolve(const std::string& argument) {
    std::string reason;
    auto path = resolveUploadName(m_service.settings().folder, argument, &reason);
    if (!path) reply("553 Requested action not taken: " + reason + ".");
    return path;
}

void FtpSession::doSize(const std::string& argument) {
    const auto path = resolve(argument);
    if (!path) return;
    struct stat info {};
    // lstat does not follow links, so only a regular file itself reports a size.
    if (::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return reply("550 File not found.");
    reply("213 " + std::to_string(info.st_size));
}

void FtpSession::doRest(const std::string& argument) {
    std::uint64_t offset = 0;
    const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), offset);
    // The whole argument must be decimal digits. The offset waits for the next RETR or STOR.
    if (error != std::errc{} || end != argument.data() + argument.size() || argument.empty()) {
        return reply("501 Syntax error in parameters or arguments.");
    }
    m_restOffset = offset;
    reply("350 Restarting at " + std::to_string(offset) + ". Send STORE or RETRIEVE to initiate transfer.");
}

void FtpSession::doRetr(const std::string& argument) {
    // The offset is cleared at once, so a REST applies to one transfer only, even one that fails.
    const std::uint64_t offset = std::exchange(m_restOffset, 0);
    const auto path = resolve(argument);
    if (!path) return;
    // The file is opened before any data connection, so a bad name gets 550 without one.
    // O_NOFOLLOW refuses a link as the last component, and fstat checks the very file that will be
    // sent.
    auto file = std::make_shared<OpenFile>(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (file->fd < 0 || ::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return reply("550 File not found.");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // An offset equal to the size is allowed; the transfer then sends nothing and completes.
    if (offset > size) return reply("551 Restart position is beyond the end of the file.");
    openData([self = shared_from_this(), file, offset, size](Data data) {
        self->reply("150 Opening BINARY mode data connection.", false);
        self->sendFile(std::move(data), file, offset, size);
    });
}

// Sends with sendfile in short blocking steps: the kernel waits for room itself, which is what
// makes a loopback or LAN download fast, and the send time-out bounds how long one step can
// hold this thread when the client stops reading.
void FtpSession::sendFile(Data data, File file, std::uint64_t offset, std::uint64_t end) {
    std::uint64_t sentThisTurn = 0;
    // The loop ends at the end of the file or after kSendTurn bytes in this call.
    while (offset < end && sentThisTurn < kSendTurn) {
        // sendfile advances only this copy. The file's own position is untouched, and offset moves
        // by the count returned.
        off_t position = static_cast<off_t>(offset);
        const ssize_t sent =
            ::sendfile(data->native_handle(), file->fd, &position,
                       static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kSendChunk)));
        if (sent > 0) {
            offset += static_cast<std::uint64_t>(sent);
            sentThisTurn += static_cast<std::uint64_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // A zero return means the file now holds fewer bytes than its size when opened.
            return finishTransfer(std::move(data), sent == 0 ? "451 The file ended early."
                                                             : "426 Connection closed; transfer aborted.");
        }
    }
    if (offset == end) return finishTransfer(std::move(data), "226 Transfer complete.");
    // The other connections of this thread get a turn; a full socket is waited for without blocking.
    data->async_wait(asio::ip::tcp::socket::wait_write,
                     [self = shared_from_this(), data, file, offset, end](const std::error_code& error) {
                         if (error)
                             return self->finishTransfer(data, "426 Connection closed; transfer aborted.");
                         self->armDataTimer(data);
                         self->sendFile(data, file, offset, end);
                     });
}

// The upload goes to a temporary name and takes its own name only when complete, so a download
// never sees half a file and a failed upload leaves nothing behind.
void FtpSession::doStor(const std::string& argument) {
    // REST is cleared here as well, so a refused STOR does not leave an offset behind.
    const std::uint64_t offset = std::exchange(m_restOffset, 0);
    const auto target = resolve(argument);
    if (!target) return;
    if (offset != 0) return reply("501 Resumed uploads are not supported.");
    std::error_code error;
    // The error is ignored because open below reports any failure to use the folder.
    std::filesystem::create_directories(m_service.settings().folder, error);
    const auto temporary = m_service.settings().folder / temporaryName();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return reply("451 Requested action aborted: local error in processing.");
    // The OpenFile carries the temporary path, so the partial file is removed unless
    // completeUpload renames it.
    auto file = std::make_shared<OpenFile>(fd, temporary);
    openData([self = shared_from_this(), file, target = *target](Data data) {
        self->reply("150 Opening BINARY mode data connection.", false);
        self->receiveFile(std::move(data), file, target, 0);
    });
}

void FtpSession::receiveFile(Data data, File file, std::filesystem::path target, std::uint64_t received) {
    // Each call reads once into m_buffer and queues the next call. m_buffer belongs to the
    // session, which runs one transfer at a time.
    data->async_read_some(asio::buffer(m_buffer), [self = shared_from_this(), data, file,
                                                   target = std::move(target), received](
                                                      const std::error_code& error, std::size_t n) mutable {
        // EOF is the client closing the data connection, which is how an upload ends normally.
        if (error == asio::error::eof) return self->endUpload(data, file, target);
        if (error) return self->finishTransfer(data, "426 Connection closed; transfer aborted.");
        self->armDataTimer(data);
        received += n;
        const std::uint64_t limit = self->m_service.settings().uploadLimit;
        // Past the limit the rest is read and dropped, so that the client gets to read the reply.
        if (limit != 0 && received > limit) file->tooLarge = true;
        // The loop repeats short writes until the whole chunk is on disk.
        for (std::size_t written = 0; written < n && !file->tooLarge;) {
            const ssize_t w = ::write(file->fd, self->m_buffer.data() + written, n - written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                return self->finishTransfer(data, "451 Requested action aborted: local error in processing.");
            written += static_cast<std::size_t>(w);
        }
        self->receiveFile(data, file, std::move(target), received);
    });
}

// The end of the data alone does not tell a complete upload from a client that died: when the
// control connection closes at the same moment, the upload is dropped.
void FtpSession::endUpload(Data data, File file, std::filesystem::path target) {
    // The limit is shown in whole MB, rounded down; 10485760 bytes shows as 10.
    if (file->tooLarge) {
        return finishTransfer(std::move(data),
                              "552 Exceeded storage allocation: files may have at most " +
                                  std::to_string(m_service.settings().uploadLimit / (1024 * 1024)) + " MB.");
    }
    // The grace timer races the control connection becoming readable. decided lets only the first
    // of the two act, and the one that loses finds it set when it completes.
    auto grace = std::make_shared<asio::steady_timer>(m_control.get_executor(), kUploadGrace);
    auto decided = std::make_shared<bool>(false);
    const auto decide = [self = shared_from_this(), data, file, target, grace, decided](bool clientGone) {
        if (std::exchange(*decided, true)) return;
        grace->cancel();
        if (clientGone) return self->finishTransfer(data, "426 Connection closed; transfer aborted.");
        self->completeUpload(data, file, target);
    };
    // A cancelled grace wait decides nothing.
    grace->async_wait([decide](const std::error_code& error) {
        if (!error) decide(false);
    });
    m_control.async_wait(
        asio::ip::tcp::socket::wait_read, [self = shared_from_this(), decide](const std::error_code& error) {
            char byte;
            // The peek leaves any byte in the socket for the next command read. A zero-byte recv
            // is an orderly close, and an error on the wait also counts as the client being gone.
            const bool gone =
                error || ::recv(self->m_control.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
            decide(gone);
        });
}

void FtpSession::completeUpload(Data data, const File& file, const std::filesystem::path& target) {
    // The descriptor is closed before the rename, so a failing close stops the file taking its
    // name. fd becomes -1 so the OpenFile destructor does not close it again.
    const bool closed = ::close(std::exchange(file->fd, -1)) == 0;
    if (!closed || ::rename(file->removeOnDrop.c_str(), target.c_str()) != 0) {
        return finishTransfer(std::move(data), "451 Requested action aborted: local error in processing.");
    }
    // Clearing the path keeps the OpenFile destructor from unlinking the renamed file.
    file->removeOnDrop.clear();
    finishTransfer(std::move(data), "226 Transfer complete.");
}

// A data connection that goes quiet for this long is given up.
void FtpSession::armDataTimer(const Data& data) {
    // expires_after cancels the previous wait, so each call restarts the countdown. The weak
    // pointer keeps the timer from holding the socket alive, and closing the socket makes the
    // transfer's pending operation fail.
    m_dataTimer.expires_after(kDataIdleTimeout);
    m_dataTimer.async_wait([weak = std::weak_ptr<asio::ip::tcp::socket>(data)](const std::error_code& error) {
        if (auto socket = weak.lock(); socket && !error) closeData(socket);
    });
}

// Every transfer path ends here. The reply uses the default thenRead, so command reading resumes.
void FtpSession::finishTransfer(Data data, const std::string& text) {
    m_dataTimer.cancel();
    closeData(data);
    reply(text);
}

void FtpSession::openData(std::function<void(Data)> next) {
    // The idle timer is stopped during a transfer, and the data timer takes over.
    m_idle.cancel();
    auto data = std::make_shared<asio::ip::tcp::socket>(m_control.get_executor());
    if (m_passive) {
        // If nobody connects within kDataTimeout, the listener is cancelled, async_accept fails
        // and the client gets 425.
        auto timer = std::make_shared<asio::steady_timer>(m_control.get_executor(), kDataTimeout);
        timer->async_wait([self = shared_from_this()](const std::error_code& error) {
            if (!error && self->m_passive) self->m_passive->cancel();
        });
        m_passive->async_accept(
            *data, [self = shared_from_this(), data, timer, next](const std::error_code& error) {
                timer->cancel();
                // A passive listener serves one transfer, so the next one needs a new PASV or
                // EPSV.
                self->m_passive.reset();
                // Only the client itself may open its data connection.
                std::error_code ignored;
                const bool fromClient =
                    !error && data->remote_endpoint(ignored).address().to_string() == self->m_address;
                // A connection from any other address is closed and answered 425.
                self->onDataOpen(fromClient ? error : asio::error::access_denied, data, next);
            });
        return;
    }
    if (m_active) {
        // The PORT target is used once and cleared.
        const auto endpoint = *std::exchange(m_active, std::nullopt);
        data->async_connect(endpoint, [self = shared_from_this(), data, next](const std::error_code& error) {
            self->onDataOpen(error, data, next);
        });
        return;
    }
    reply("425 Use PORT or PASV first.");
}

void FtpSession::onDataOpen(const std::error_code& error, Data data, const std::function<void(Data)>& next) {
    if (error) {
        closeData(data);
        return reply("425 Can't open data connection.");
    }
    std::error_code ignored;
    // Blocking mode with SO_SNDTIMEO is what lets sendFile block for at most kSendStep per
    // sendfile call.
    data->native_non_blocking(false, ignored);
    ::setsockopt(data->native_handle(), SOL_SOCKET, SO_SNDTIMEO, &kSendStep, sizeof kSendStep);
    // The data timer is armed before any transfer starts, so a connection that never moves data is
    // closed after kDataIdleTimeout.
    armDataTimer(data);
    next(std::move(data));
}

}  // namespace kro::server
