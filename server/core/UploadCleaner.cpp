/*
 * Cleans the upload folder on a background thread. run() makes one pass at once, then waits up to
 * an hour on the condition variable, and the destructor ends the wait by setting m_stopping under
 * the mutex. Each pass asks the callback for the names still offered. It skips the pass when they
 * cannot be read; otherwise removeOld() deletes the regular files named like a braced GUID whose
 * last write is older than the cutoff and which are not offered.
 */
#include "server/core/UploadCleaner.h"

#include <algorithm>
#include <regex>

namespace kro::server {
namespace {

constexpr auto kPassEvery = std::chrono::hours(1);

// The name clients give a stored file: a GUID in braces, {8-4-4-4-12 hex digits}.
bool isStoredName(const std::string& name) {
    static const std::regex shape("\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}");
    return std::regex_match(name, shape);
}

}  // namespace

UploadCleaner::UploadCleaner(std::filesystem::path folder, int keepDays, OfferedNames offered, Log log)
    : m_folder(std::move(folder)),
      m_keep(std::chrono::hours(24) * keepDays),
      m_offered(std::move(offered)),
      m_log(std::move(log)) {
    if (keepDays > 0) m_thread = std::thread([this] { run(); });
}

UploadCleaner::~UploadCleaner() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void UploadCleaner::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The mutex is not held during a pass. A stop set meanwhile is seen by the wait predicate,
        // which then returns at once.
        lock.unlock();
        pass();
        lock.lock();
        m_wake.wait_for(lock, kPassEvery, [this] { return m_stopping; });
    }
}

void UploadCleaner::pass() {
    const auto offered = m_offered();
    // A nullopt result skips the whole pass rather than risk removing an offered file.
    if (!offered) return;
    const std::size_t removed = removeOld(m_folder, std::filesystem::file_time_type::clock::now() - m_keep, *offered);
    if (removed > 0) m_log("removed " + std::to_string(removed) + " old files from the upload folder");
}

std::size_t UploadCleaner::removeOld(const std::filesystem::path& folder, std::filesystem::file_time_type cutoff,
                                     const std::vector<std::string>& offered) {
    std::size_t removed = 0;
    std::error_code error;
    // An error from the folder itself ends the walk; the count so far is returned.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code fileError;
        // An error on one file skips only that file.
        if (!entry->is_regular_file(fileError) || entry->last_write_time(fileError) >= cutoff || fileError) continue;
        const std::string name = entry->path().filename().string();
        // Only what clients stored: the folder may hold other files of the administrator's.
        if (!isStoredName(name) || std::find(offered.begin(), offered.end(), name) != offered.end()) continue;
        // The count includes only files that remove() reports as actually deleted.
        if (std::filesystem::remove(entry->path(), fileError)) ++removed;
    }
    return removed;
}

}  // namespace kro::server
