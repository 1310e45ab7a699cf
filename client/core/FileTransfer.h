#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "client/core/SessionValues.h"

namespace kro::client {

// How the server's file store is reached: the probed host, the mode, the sign-in's own user and
// password (as the wire carries them) and, when the sign-in went through one, the same proxy.
struct FtpAccess {
    std::string host;
    std::uint16_t port = 0;
    bool passive = true;
    std::string user;
    std::string password;
    ConnectionSettings proxy;
};

// One transfer with the file store at a time, on a worker thread of its own: the caller's thread
// never blocks, and hears of progress and the end through queued signals.
class FileTransfer : public QObject {
    Q_OBJECT
public:
    explicit FileTransfer(QObject* parent = nullptr);
    // Cancels what still runs and waits for it.
    ~FileTransfer() override;

    // The local file goes to the store under storedName, in binary.
    void upload(const FtpAccess& access, const QString& localPath, const QString& storedName);
    // The size of a stored file: sizeKnown, or failed when it is not there.
    void querySize(const FtpAccess& access, const QString& storedName);
    // The stored file into the partial file: afresh, or from resumeFrom on, appending to what it
    // holds. It succeeds only when the partial file then holds exactly size bytes.
    void download(const FtpAccess& access, const QString& storedName, const QString& partialPath,
                  std::int64_t resumeFrom, std::int64_t size);
    // Any thread: the transfer stops at its next step and reports cancelled.
    void cancel();
    bool running() const { return m_running; }

Q_SIGNALS:
    void sizeKnown(qint64 size);
    // Bytes moved so far by this transfer, at most every few hundredths of a second.
    void progressed(qint64 bytes);
    void finished();
    void failed(const QString& reason);
    void cancelled();

private:
    struct Outcome;
    void start(std::function<Outcome()> work);
    void report(const Outcome& outcome);
    Outcome runUpload(const FtpAccess& access, const std::string& localPath, const std::string& storedName);
    Outcome runSize(const FtpAccess& access, const std::string& storedName);
    Outcome runDownload(const FtpAccess& access, const std::string& storedName, const std::string& partialPath,
                        std::int64_t resumeFrom, std::int64_t size);

    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_lastReport{0};
};

}  // namespace kro::client
