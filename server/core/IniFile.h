#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kro::server {

// An INI file as the desktop writes them: "[Section]" lines and "Key=Value" lines, keys and
// sections compared without case. Writing keeps every other line, comment and section as it was.
class IniFile {
public:
    explicit IniFile(QString path);

    // A missing file reads as empty; an unreadable one is an error.
    bool load(QString* error);
    bool save(QString* error) const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    const QString& path() const { return m_path; }

private:
    int findKeyLine(const QString& section, const QString& key, int* sectionEnd) const;

    QString m_path;
    QStringList m_lines;
};

}  // namespace kro::server
