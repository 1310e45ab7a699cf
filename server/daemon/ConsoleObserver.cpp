/*
 * Writes each log line whole under the mutex and flushes it at once.
 */
#include "server/daemon/ConsoleObserver.h"

namespace kro::server {

void ConsoleObserver::logLine(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_out << line << std::endl;
}

}  // namespace kro::server
