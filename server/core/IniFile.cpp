/*
 * Keeps an INI file as its list of text lines, so saving reproduces comments, blank lines and
 * layout except for the keys that were set. load reads every line, and a missing file counts as
 * empty. value and setValue find keys through findKeyLine, matching section and key names
 * case-insensitively. save writes the lines back through QSaveFile.
 */
#include "server/core/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace kro::server {
namespace {

// A heading is a trimmed line in brackets. Its name is trimmed too, so "[ Ftp ]" names Ftp.
bool isSectionLine(const QString& trimmed) {
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

QString sectionName(const QString& trimmed) {
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::load(QString* error) {
    // Lines are cleared first, so a missing file leaves an empty list rather than earlier
    // contents.
    m_lines.clear();
    QFile file(m_path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) m_lines.append(in.readLine());
    return true;
}

bool IniFile::save(QString* error) const {
    // Written to a temporary file and renamed, so a crash never leaves half a configuration.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    QTextStream out(&file);
    for (const QString& line : m_lines) out << line << '\n';
    out.flush();
    if (!file.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

// Returns the first matching key line of any section with that name, or -1. sectionEnd is one past
// the last non-comment line of the section. For a section with no such lines it is the index of
// the next heading, or -1 if none follows. A repeated heading of the same section restarts it.
int IniFile::findKeyLine(const QString& section, const QString& key, int* sectionEnd) const {
    bool inSection = false;
    int found = -1;
    *sectionEnd = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines[i].trimmed();
        if (isSectionLine(trimmed)) {
            if (inSection && *sectionEnd < 0) *sectionEnd = i;
            inSection = sectionName(trimmed).compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) *sectionEnd = -1;
            continue;
        }
        // Blank lines and lines starting with ';' or '#' are skipped, so they never move
        // sectionEnd.
        if (!inSection || trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) continue;
        const int equals = trimmed.indexOf('=');
        // equals > 0 rejects lines that start with '='. The key is the trimmed text before the
        // first '='.
        if (equals > 0 && trimmed.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0 &&
            found < 0) {
            found = i;
        }
        *sectionEnd = i + 1;
    }
    return found;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    int sectionEnd = -1;
    const int line = findKeyLine(section, key, &sectionEnd);
    if (line < 0) return std::nullopt;
    const QString& text = m_lines[line];
    // Everything after the first '=' is the value, trimmed, including any further '='.
    return text.mid(text.indexOf('=') + 1).trimmed();
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    int sectionEnd = -1;
    const int line = findKeyLine(section, key, &sectionEnd);
    // The new line has no spaces around '='. When a key is replaced, its line's old spacing is
    // lost.
    const QString text = key + '=' + value;
    if (line >= 0) {
        m_lines[line] = text;
        return;
    }
    bool sectionExists = false;
    for (const QString& l : m_lines) {
        const QString trimmed = l.trimmed();
        if (isSectionLine(trimmed) && sectionName(trimmed).compare(section, Qt::CaseInsensitive) == 0)
            sectionExists = true;
    }
    // A missing section is added at the end of the file with the key under it.
    if (!sectionExists) {
        m_lines.append('[' + section + ']');
        m_lines.append(text);
        return;
    }
    // -1 means the section is the last heading and has no entries yet.
    if (sectionEnd < 0) {
        // The section has no keys yet: put the key right after its heading.
        for (int i = 0; i < m_lines.size(); ++i) {
            const QString trimmed = m_lines[i].trimmed();
            if (isSectionLine(trimmed) && sectionName(trimmed).compare(section, Qt::CaseInsensitive) == 0) {
                sectionEnd = i + 1;
                break;
            }
        }
    }
    m_lines.insert(sectionEnd, text);
}

}  // namespace kro::server
