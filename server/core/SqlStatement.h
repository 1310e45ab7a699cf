#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>
#include <vector>

namespace kro::server {

using LogSink = std::function<void(const std::string&)>;

// One prepared statement with bound values. A failed statement is logged once with its values
// (secrets masked) and the driver's error text.
class SqlStatement {
public:
    SqlStatement(const QSqlDatabase& db, const QString& sql, const LogSink& log);

    SqlStatement& bind(const QVariant& value);
    SqlStatement& bindSecret(const QVariant& value);

    bool exec();
    bool next() { return m_query.next(); }
    QVariant value(int column) const { return m_query.value(column); }
    QString text(int column) const { return m_query.value(column).toString(); }
    qint64 number(int column) const { return m_query.value(column).toLongLong(); }
    int rowsAffected() const { return m_query.numRowsAffected(); }

private:
    bool run();

    QSqlQuery m_query;
    QString m_sql;
    const LogSink& m_log;
    std::vector<QVariant> m_values;
    std::vector<QString> m_shownValues;
};

}  // namespace kro::server
