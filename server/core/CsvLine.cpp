/*
 * Builds one CSV record from fields, quoting only the fields that need it.
 */
#include "server/core/CsvLine.h"

namespace kro::server {
namespace {

bool needsQuotes(const QString& field) {
    return field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
           field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
}

QByteArray quoted(const QString& field) {
    QByteArray bytes = field.toUtf8();
    if (!needsQuotes(field)) return bytes;
    bytes.replace("\"", "\"\"");
    // Quotes are doubled and the field is wrapped in quotes, so the field a"b becomes "a""b".
    return '"' + bytes + '"';
}

}  // namespace

QByteArray csvLine(const QStringList& fields) {
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += quoted(fields[i]);
    }
    return line + "\r\n";
}

}  // namespace kro::server
