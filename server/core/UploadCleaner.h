#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kro::server {

// Keeps the upload folder from growing without end: files older than the days kept go, once at
// the start and then every hour, on a thread of its own. A file that a waiting notice still
// offers stays, and nothing goes while the offered names cannot be read.
class UploadCleaner {
public:
    using OfferedNames = std::function<std::optional<std::vector<std::string>>()>;
    using Log = std::function<void(const std::string&)>;

    // keepDays 0 keeps every file and starts no thread.
    UploadCleaner(std::filesystem::path folder, int keepDays, OfferedNames offered, Log log);
    ~UploadCleaner();

    // One pass: removes the stored files ({GUID} names) directly in folder last written before
    // cutoff whose names are not offered; returns how many went.
    static std::size_t removeOld(const std::filesystem::path& folder, std::filesystem::file_time_type cutoff,
                                 const std::vector<std::string>& offered);

private:
    void run();
    void pass();

    std::filesystem::path m_folder;
    std::chrono::hours m_keep;
    OfferedNames m_offered;
    Log m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace kro::server
