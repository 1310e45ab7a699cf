#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace kro::server {

// What is wrong with one record of a file, by the line it starts on (counted from 1).
struct LineProblem {
    int line = 0;
    QString reason;
    bool operator==(const LineProblem&) const = default;
    friend void PrintTo(const LineProblem& p, std::ostream* os) {
        *os << "line " << p.line << ": " << p.reason.toStdString();
    }
};

struct CsvRecord {
    int line = 0;  // where the record starts; a quoted line break makes it span more lines
    QStringList fields;
    bool operator==(const CsvRecord&) const = default;
    friend void PrintTo(const CsvRecord& r, std::ostream* os) {
        *os << "line " << r.line << ": [" << r.fields.join(QStringLiteral("|")).toStdString() << "]";
    }
};

struct CsvTable {
    std::vector<CsvRecord> records;
    std::vector<LineProblem> problems;  // records that could not be read, in file order
};

// Comma-separated values as spreadsheets write them: fields in double quotes may hold commas,
// line breaks and doubled quotes; lines end with CR LF or LF; the text is UTF-8, with or without
// a byte-order mark. Blank lines are skipped. A record with a stray quote or bytes that are not
// UTF-8 is reported as a problem of the line it starts on, and reading goes on after that line.
class CsvReader {
public:
    static CsvTable read(QByteArrayView bytes);

private:
    explicit CsvReader(QByteArrayView bytes);

    void readRecord();
    QByteArray readField(int number, QString* problem);
    QByteArray readQuotedField(int number, QString* problem);
    QByteArray readPlainField(int number, QString* problem);
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    bool atLineEnd() const;
    void skipLineEnd();
    void skipRestOfLine();

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    int m_line = 1;
    CsvTable m_table;
};

}  // namespace kro::server
