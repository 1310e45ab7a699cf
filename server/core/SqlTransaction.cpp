#include "server/core/SqlTransaction.h"

namespace kro::server {

SqlTransaction::SqlTransaction(QSqlDatabase db) : m_db(std::move(db)) {
    m_started = m_db.transaction();
}

SqlTransaction::~SqlTransaction() {
    if (m_started && !m_done) m_db.rollback();
}

bool SqlTransaction::commit() {
    if (!m_started || m_done) return false;
    m_done = m_db.commit();
    return m_done;
}

}  // namespace kro::server
