/*
 * Runs one SQL statement with positional values, keeping a printable form of each value beside it.
 * On failure, one log line shows the simplified SQL, those forms and the driver's error text. The
 * log sink is held by reference, so it must outlive the statement.
 */
#include "server/core/SqlStatement.h"

#include <QSqlError>

namespace kro::server {
namespace {

QString shown(const QVariant& value) {
    // Byte arrays show only their size. Text longer than 60 characters is cut to 60 and followed
    // by "...", then quoted.
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    QString text = value.toString();
    if (text.size() > 60) text = text.left(60) + QStringLiteral("...");
    return '\'' + text + '\'';
}

}  // namespace

SqlStatement::SqlStatement(const QSqlDatabase& db, const QString& sql, const LogSink& log)
    : m_query(db), m_sql(sql), m_log(log) {}

SqlStatement& SqlStatement::bind(const QVariant& value) {
    m_values.push_back(value);
    m_shownValues.push_back(shown(value));
    return *this;
}

SqlStatement& SqlStatement::bindSecret(const QVariant& value) {
    m_values.push_back(value);
    m_shownValues.push_back(QStringLiteral("<secret>"));
    return *this;
}

// Statements without values run as they are: PostgreSQL cannot prepare schema statements.
bool SqlStatement::run() {
    // Values are bound in the order bind and bindSecret were called.
    if (m_values.empty()) return m_query.exec(m_sql);
    if (!m_query.prepare(m_sql)) return false;
    for (const auto& value : m_values) m_query.addBindValue(value);
    return m_query.exec();
}

bool SqlStatement::exec() {
    if (run()) return true;
    QStringList values;
    for (const auto& v : m_shownValues) values << v;
    const QString line =
        QStringLiteral("database: %1 [%2] failed: %3")
            .arg(m_sql.simplified(), values.join(QStringLiteral(", ")), m_query.lastError().text());
    // An empty sink leaves the failure unlogged; the caller still gets false.
    if (m_log) m_log(line.toStdString());
    return false;
}

}  // namespace kro::server
