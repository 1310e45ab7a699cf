/*
 * Runs FTP uploads, size queries and downloads with libcurl on a worker thread and reports back as
 * Qt signals. upload, querySize and download wrap a run function in start, which joins any earlier
 * worker, resets the cancel flag and progress clock, and runs the work. Its Outcome comes back to
 * the object's thread through a queued call that clears m_running and emits through report. During
 * a transfer curl's progress callback goes through stepper, which posts throttled progressed
 * signals and aborts once cancel is set. Each run builds its own handle, error buffer and options,
 * so no curl state outlives one transfer.
 */
#include "client/core/FileTransfer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace kro::client {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
// A transfer that moves nothing for this long has stalled.
constexpr long kStallSeconds = 60;
// At most one progressed signal per 40 ms: callbacks 10, 30 and 55 ms after the last report post
// only the one at 55.
constexpr std::int64_t kReportEveryMs = 40;
constexpr long kDownloadBuffer = 64 * 1024;
constexpr std::size_t kFileBuffer = 64 * 1024;

// curl_global_init runs exactly once, before the first handle, whichever FileTransfer is
// constructed first.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() { curl_easy_cleanup(handle); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

std::string proxyUrl(const ConnectionSettings& proxy) {
    // SOCKS5 lets the proxy resolve the name, as the sign-in's own handshake does.
    const char* scheme = proxy.proxyVersion == SocksVersion::Socks4    ? "socks4://"
                         : proxy.proxyVersion == SocksVersion::Socks4A ? "socks4a://"
                                                                        : "socks5h://";
    return scheme + proxy.proxyHost.toStdString() + ':' + std::to_string(proxy.proxyPort);
}

std::string storeUrl(const FtpAccess& access, const std::string& storedName) {
    const bool ipv6 = access.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? '[' + access.host + ']' : access.host;
    return "ftp://" + host + ':' + std::to_string(access.port) + '/' + storedName;
}

// What the progress callback needs: the cancel flag and where to report.
struct ProgressSink {
    std::function<bool(std::int64_t)> step;  // false stops the transfer
    bool upload = false;
};

// A nonzero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which every run
// function turns into Cancelled; uploads report the uploaded counter, everything else the
// downloaded one.
int onProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* sink = static_cast<ProgressSink*>(data);
    return sink->step(sink->upload ? uploaded : downloaded) ? 0 : 1;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* file) {
    // The return counts bytes written; anything short of size times count makes curl fail the
    // transfer with a write error.
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// errors must hold CURL_ERROR_SIZE bytes and, like sink, must live until curl_easy_perform
// returns, since curl keeps only their addresses; the run functions keep both as locals around the
// call.
void setCommonOptions(CURL* curl, const FtpAccess& access, const std::string& url, char* errors,
                      ProgressSink& sink) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, access.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, access.password.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Together with the next option, a transfer averaging below one byte per second for
    // kStallSeconds is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (!access.passive) {
        // Active mode: the server connects back to the address this connection comes from.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        // Plain PORT is used instead of EPRT for active mode.
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, 0L);
    }
    if (access.proxy.useProxy) {
        const std::string proxy = proxyUrl(access.proxy);
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());  // copied by curl
        if (!access.proxy.proxyUser.trimmed().isEmpty()) {
            const std::string user = access.proxy.proxyUser.trimmed().toStdString();
            const std::string password = access.proxy.proxyPassword.toStdString();
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
        }
    }
    // The progress callback is called only with NOPROGRESS off; it carries the cancel check as
    // well as the reports.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
}

// Curl's detailed error buffer is preferred over the generic text for the code, and an FTP reply
// of 400 or above is appended, such as "(550)".
QString reasonOf(CURL* curl, CURLcode code, const char* errors) {
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    QString reason = QString::fromUtf8(errors[0] ? errors : curl_easy_strerror(code));
    if (reply >= 400) reason += QStringLiteral(" (%1)").arg(reply);
    return reason;
}

}  // namespace

struct FileTransfer::Outcome {
    enum class Kind { Done, Size, Failed, Cancelled } kind = Kind::Done;
    std::int64_t size = 0;  // the stored file's size, or the bytes a finished transfer moved
    QString reason;
    CURLcode code = CURLE_OK;
};

FileTransfer::FileTransfer(QObject* parent) : QObject(parent) {
    initialiseCurlOnce();
}

FileTransfer::~FileTransfer() {
    // Setting the flag first lets a running transfer abort at its next progress callback, so the
    // join does not wait for the whole file.
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

void FileTransfer::cancel() {
    m_cancel = true;
}

void FileTransfer::start(std::function<Outcome()> work) {
    // Joining blocks the caller until any previous worker ends; the cancel flag is reset only
    // afterwards, so a cancel meant for the old transfer cannot stop the new one.
    if (m_worker.joinable()) m_worker.join();
    m_cancel = false;
    m_running = true;
    m_lastReport = 0;
    m_worker = std::thread([this, work = std::move(work)] {
        const Outcome outcome = work();
        // The Outcome is copied into the queued call, so the worker's copy may go away as soon as
        // the thread ends.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                m_running = false;
                report(outcome);
            },
            Qt::QueuedConnection);
    });
}

void FileTransfer::report(const Outcome& outcome) {
    switch (outcome.kind) {
        // A finished transfer emits one last progressed with its full byte count before finished,
        // whatever the throttle last let through.
        case Outcome::Kind::Done:
            Q_EMIT progressed(outcome.size);
            return Q_EMIT finished();
        case Outcome::Kind::Size:
            return Q_EMIT sizeKnown(outcome.size);
        case Outcome::Kind::Failed:
            return Q_EMIT failed(outcome.reason);
        case Outcome::Kind::Cancelled:
            return Q_EMIT cancelled();
    }
}

void FileTransfer::upload(const FtpAccess& access, const QString& localPath, const QString& storedName) {
    // The paths are converted to std::string here, on the caller's thread, so the worker shares no
    // QString with it.
    start([this, access, path = localPath.toStdString(), name = storedName.toStdString()] {
        return runUpload(access, path, name);
    });
}

void FileTransfer::querySize(const FtpAccess& access, const QString& storedName) {
    start([this, access, name = storedName.toStdString()] { return runSize(access, name); });
}

void FileTransfer::download(const FtpAccess& access, const QString& storedName, const QString& partialPath,
                            std::int64_t resumeFrom, std::int64_t size) {
    start([this, access, name = storedName.toStdString(), path = partialPath.toStdString(), resumeFrom, size] {
        return runDownload(access, name, path, resumeFrom, size);
    });
}

namespace {

// Reports progress at a bounded rate and stops the transfer once cancelled.
std::function<bool(std::int64_t)> stepper(FileTransfer* self, std::atomic<bool>& cancel,
                                          std::atomic<std::int64_t>& lastReport) {
    return [self, &cancel, &lastReport](std::int64_t bytes) {
        // Returning false on cancel makes onProgress abort; a count of zero is never reported, and
        // the first nonzero count reports at once because lastReport starts at 0.
        if (cancel) return false;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        if (bytes > 0 && now - lastReport >= kReportEveryMs) {
            lastReport = now;
            QMetaObject::invokeMethod(self, [self, bytes] { Q_EMIT self->progressed(bytes); }, Qt::QueuedConnection);
        }
        return true;
    };
}

}  // namespace

FileTransfer::Outcome FileTransfer::runUpload(const FtpAccess& access, const std::string& localPath,
                                              const std::string& storedName) {
    FilePointer file(std::fopen(localPath.c_str(), "rb"));
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(localPath, sizeError);
    // A file that cannot be opened and one whose size cannot be read give the same reason.
    if (!file || sizeError) return {Outcome::Kind::Failed, 0, tr("%1 cannot be read").arg(QString::fromStdString(localPath))};
    CurlHandle curl;
    char errors[CURL_ERROR_SIZE] = {};
    ProgressSink sink{stepper(this, m_cancel, m_lastReport), true};
    setCommonOptions(curl.handle, access, storeUrl(access, storedName), errors, sink);
    curl_easy_setopt(curl.handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_READDATA, file.get());
    // The size is given up front so curl knows how many bytes the upload moves.
    curl_easy_setopt(curl.handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const CURLcode code = curl_easy_perform(curl.handle);
    if (code == CURLE_ABORTED_BY_CALLBACK) return {Outcome::Kind::Cancelled};
    if (code != CURLE_OK) return {Outcome::Kind::Failed, 0, reasonOf(curl.handle, code, errors), code};
    return {Outcome::Kind::Done, static_cast<std::int64_t>(size)};
}

FileTransfer::Outcome FileTransfer::runSize(const FtpAccess& access, const std::string& storedName) {
    CurlHandle curl;
    char errors[CURL_ERROR_SIZE] = {};
    ProgressSink sink{stepper(this, m_cancel, m_lastReport), false};
    setCommonOptions(curl.handle, access, storeUrl(access, storedName), errors, sink);
    // NOBODY asks the server only for the file's size, without moving any of its bytes.
    curl_easy_setopt(curl.handle, CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(curl.handle);
    if (code == CURLE_ABORTED_BY_CALLBACK) return {Outcome::Kind::Cancelled};
    curl_off_t size = -1;
    curl_easy_getinfo(curl.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    // A size that stays -1 because the server gave none counts as a failure, even when curl itself
    // succeeded.
    if (code != CURLE_OK || size < 0) return {Outcome::Kind::Failed, 0, reasonOf(curl.handle, code, errors), code};
    return {Outcome::Kind::Size, static_cast<std::int64_t>(size)};
}

FileTransfer::Outcome FileTransfer::runDownload(const FtpAccess& access, const std::string& storedName,
                                                const std::string& partialPath, std::int64_t resumeFrom,
                                                std::int64_t size) {
    // Resuming appends to the partial file while curl asks the server to start at resumeFrom, so
    // the file is expected to hold exactly resumeFrom bytes already.
    FilePointer file(std::fopen(partialPath.c_str(), resumeFrom > 0 ? "ab" : "wb"));
    if (!file) return {Outcome::Kind::Failed, 0, tr("%1 cannot be written").arg(QString::fromStdString(partialPath))};
    CurlHandle curl;
    char errors[CURL_ERROR_SIZE] = {};
    ProgressSink sink{stepper(this, m_cancel, m_lastReport), false};
    setCommonOptions(curl.handle, access, storeUrl(access, storedName), errors, sink);
    // Large pieces: fewer calls into the socket and the file for the same bytes.
    curl_easy_setopt(curl.handle, CURLOPT_BUFFERSIZE, kDownloadBuffer);
    // setvbuf must come before any write to the file, which is why it is set before the transfer
    // starts.
    std::setvbuf(file.get(), nullptr, _IOFBF, kFileBuffer);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, file.get());
    if (resumeFrom > 0) curl_easy_setopt(curl.handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
    const CURLcode code = curl_easy_perform(curl.handle);
    // Closing flushes the buffered bytes, so the size measured below is what reached the disk.
    file.reset();
    if (code == CURLE_ABORTED_BY_CALLBACK) return {Outcome::Kind::Cancelled};
    if (code != CURLE_OK) return {Outcome::Kind::Failed, 0, reasonOf(curl.handle, code, errors), code};
    // Only the whole file counts: a short or long one stays partial for a later try.
    std::error_code sizeError;
    const auto held = static_cast<std::int64_t>(std::filesystem::file_size(partialPath, sizeError));
    if (sizeError || held != size) {
        return {Outcome::Kind::Failed, 0, tr("received %1 of %2 bytes").arg(held).arg(size)};
    }
    // The result counts only this run's bytes: resumeFrom 1000, size 5000 and a 5000-byte file
    // give Done with 4000.
    return {Outcome::Kind::Done, held - resumeFrom};
}

}  // namespace kro::client
