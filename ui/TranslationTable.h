#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kro {

// The texts of one window by key, in four language columns: Simplified Chinese, English,
// Traditional Chinese and a fourth slot. The tables are resource files of tab-separated lines:
// key, then the four columns. An empty cell falls back to English; a missing key shows the key
// itself and is logged once.
class TranslationTable {
public:
    enum Language { SimplifiedChinese = 0, English = 1, TraditionalChinese = 2, FourthSlot = 3 };

    // In the program's language.
    explicit TranslationTable(const QString& resource);
    TranslationTable(const QString& resource, Language language);

    // The language of every table made afterwards without one; English unless set.
    static void setProgramLanguage(Language language);
    static Language programLanguage();
    // The language the desktop asks for: Chinese in its simplified or traditional script, else English.
    static Language desktopLanguage();

    QString text(const QString& key) const;
    QString operator()(const QString& key) const { return text(key); }
    Language language() const { return m_language; }
    bool loaded() const { return !m_rows.isEmpty(); }

private:
    QHash<QString, QStringList> m_rows;
    Language m_language;
    QString m_resource;
};

}  // namespace kro
