/*
 * Parses CSV bytes into records and per-record problems in one forward pass. read() moves a cursor
 * that at each point either skips a line end or reads a record. readRecord() collects the raw
 * bytes of each field through readField() and decodes them as UTF-8 only after the whole record
 * has been parsed. As a result a record is either kept whole or reported under its start line.
 */
#include "server/core/CsvReader.h"

#include <QStringDecoder>

#include <optional>

namespace kro::server {
namespace {

constexpr char kQuote = '"';
constexpr char kSeparator = ',';
constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

// Stateless, so a sequence cut off at the end of a field counts as an error too.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

}  // namespace

CsvTable CsvReader::read(QByteArrayView bytes) {
    // A leading byte-order mark is dropped so that it does not become part of the first field.
    if (bytes.startsWith(kByteOrderMark)) bytes = bytes.sliced(kByteOrderMark.size());
    CsvReader reader(bytes);
    while (!reader.atEnd()) {
        // A line end where a record would start is a blank line, and it is skipped without
        // producing a record.
        if (reader.atLineEnd()) {
            reader.skipLineEnd();
        } else {
            reader.readRecord();
        }
    }
    return std::move(reader.m_table);
}

CsvReader::CsvReader(QByteArrayView bytes) : m_bytes(bytes) {}

bool CsvReader::atLineEnd() const {
    if (atEnd()) return false;
    if (m_bytes[m_pos] == '\n') return true;
    // A CR counts as a line end only before an LF or as the last byte; a CR anywhere else stays
    // field data.
    return m_bytes[m_pos] == '\r' && (m_pos + 1 == m_bytes.size() || m_bytes[m_pos + 1] == '\n');
}

void CsvReader::skipLineEnd() {
    // Steps over a CR LF pair as one line end, or over a lone LF or a final CR.
    if (m_bytes[m_pos] == '\r') ++m_pos;
    if (m_pos < m_bytes.size()) ++m_pos;
    ++m_line;
}

void CsvReader::skipRestOfLine() {
    while (!atEnd() && !atLineEnd()) ++m_pos;
    if (!atEnd()) skipLineEnd();
}

void CsvReader::readRecord() {
    const int startLine = m_line;
    QList<QByteArray> fields;
    QString problem;
    while (problem.isEmpty()) {
        fields << readField(static_cast<int>(fields.size()) + 1, &problem);
        // If the input ends right after a field, the record ends too, so a last line without a
        // line break is still read.
        if (!problem.isEmpty() || atEnd()) break;
        if (atLineEnd()) {
            skipLineEnd();
            break;
        }
        // readField stops only at the end, a line end or a separator, and the first two were ruled
        // out above, so this byte is a comma.
        ++m_pos;  // the separator
    }
    if (!problem.isEmpty()) {
        // The rest of the line is dropped so that reading resumes on the next line; after an
        // unclosed quote the cursor is already at the end.
        skipRestOfLine();
        m_table.problems.push_back({startLine, problem});
        return;
    }
    CsvRecord record{startLine, {}};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // A single field that is not valid UTF-8 drops the whole record.
        const auto text = decodeUtf8(fields[i]);
        if (!text) {
            m_table.problems.push_back({startLine, QStringLiteral("field %1 is not valid UTF-8").arg(i + 1)});
            return;
        }
        record.fields << *text;
    }
    m_table.records.push_back(std::move(record));
}

QByteArray CsvReader::readField(int number, QString* problem) {
    if (!atEnd() && m_bytes[m_pos] == kQuote) return readQuotedField(number, problem);
    return readPlainField(number, problem);
}

QByteArray CsvReader::readQuotedField(int number, QString* problem) {
    const int startLine = m_line;
    QByteArray field;
    ++m_pos;
    while (true) {
        if (atEnd()) {
            *problem = QStringLiteral("the quote that opens field %1 (line %2) is never closed")
                           .arg(number)
                           .arg(startLine);
            return field;
        }
        const char c = m_bytes[m_pos++];
        if (c == kQuote) {
            // A quote followed by another quote is one literal quote, so "a""b" gives a"b; any
            // other quote closes the field.
            if (atEnd() || m_bytes[m_pos] != kQuote) break;
            ++m_pos;
        } else if (c == '\n') {
            // A line break inside quotes stays in the field and advances the line count, so later
            // records still report the right lines.
            ++m_line;
        }
        field += c;
    }
    // After the closing quote, only a separator, a line end or the end of input may follow, so
    // "a"b is refused.
    if (!atEnd() && !atLineEnd() && m_bytes[m_pos] != kSeparator) {
        *problem = QStringLiteral("field %1 has text after its closing quote").arg(number);
    }
    return field;
}

QByteArray CsvReader::readPlainField(int number, QString* problem) {
    const qsizetype start = m_pos;
    while (!atEnd() && !atLineEnd() && m_bytes[m_pos] != kSeparator) {
        // A quote inside an unquoted field, as in ab"c, is reported as a problem rather than read
        // as data.
        if (m_bytes[m_pos] == kQuote) {
            *problem = QStringLiteral(
                           "field %1 holds a quote but does not start with one; quote the whole field "
                           "and double the quotes inside it")
                           .arg(number);
            return {};
        }
        ++m_pos;
    }
    return m_bytes.sliced(start, m_pos - start).toByteArray();
}

}  // namespace kro::server
