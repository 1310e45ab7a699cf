/*
 * Loads a tab-separated table into a hash from key to language cells and answers lookups in the
 * table's language. Empty cells fall back to English, and missing keys fall back to the key
 * itself. The program language is process-wide and read only when a table is built without an
 * explicit language, so it must be set before such tables are made.
 */
#include "ui/TranslationTable.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTextStream>
#include <QtDebug>

namespace kro {
namespace {

constexpr int kLanguages = 4;

TranslationTable::Language g_programLanguage = TranslationTable::English;

}  // namespace

void TranslationTable::setProgramLanguage(Language language) {
    g_programLanguage = language;
}

TranslationTable::Language TranslationTable::programLanguage() {
    return g_programLanguage;
}

TranslationTable::Language TranslationTable::desktopLanguage() {
    const QLocale desktop = QLocale::system();
    if (desktop.language() != QLocale::Chinese) return English;
    // Chinese in any script other than traditional, including an unspecified one, counts as
    // simplified.
    return desktop.script() == QLocale::TraditionalChineseScript ? TraditionalChinese : SimplifiedChinese;
}

TranslationTable::TranslationTable(const QString& resource) : TranslationTable(resource, g_programLanguage) {}

TranslationTable::TranslationTable(const QString& resource, Language language)
    : m_language(language), m_resource(resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "translation table" << resource << "cannot be read";
        return;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#')) continue;
        QStringList cells = line.split('\t');
        // A line without tabs gives a key with four empty cells; padding to four columns keeps
        // every later at() index in range.
        const QString key = cells.takeFirst();
        while (cells.size() < kLanguages) cells.append(QString());
        // A backslash followed by n in a cell becomes a real line break.
        for (QString& cell : cells) cell.replace(QLatin1String("\\n"), QLatin1String("\n"));
        // A repeated key replaces the earlier row.
        m_rows.insert(key, cells);
    }
}

QString TranslationTable::text(const QString& key) const {
    const auto row = m_rows.constFind(key);
    if (row == m_rows.constEnd()) {
        // Shared by all tables and keyed by resource plus key, so each missing key is warned about
        // once per process.
        static QSet<QString> reported;
        if (!reported.contains(m_resource + key)) {
            reported.insert(m_resource + key);
            qWarning() << "no text for key" << key << "in" << m_resource;
        }
        return key;
    }
    const QString& chosen = row->at(m_language);
    return chosen.isEmpty() ? row->at(English) : chosen;
}

}  // namespace kro
