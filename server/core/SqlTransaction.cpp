#include "server/core/SqlTransaction.h"

#include <QSqlQuery>

namespace kro::server {

// SQLite: the write lock is taken at the start, waiting out the busy time-out. A transaction
// that reads first is refused at once, without waiting, when it writes after another connection
// (the server beside kroadmin) has written meanwhile.
SqlTransaction::SqlTransaction(QSqlDatabase db) : m_db(std::move(db)) {
    if (m_db.driverName() == QLatin1String("QSQLITE")) {
        m_started = QSqlQuery(m_db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        m_started = m_db.transaction();
    }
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
