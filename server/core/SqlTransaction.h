/*
 * Wraps one transaction on a QSqlDatabase: started() reports whether it began, commit() finishes
 * it, and copying is deleted so one object alone ends it.
 */
#pragma once

#include <QSqlDatabase>

namespace kro::server {

// Rolls back unless committed.
class SqlTransaction {
public:
    explicit SqlTransaction(QSqlDatabase db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    bool started() const { return m_started; }
    bool commit();

private:
    QSqlDatabase m_db;
    bool m_started = false;
    bool m_done = false;
};

}  // namespace kro::server
