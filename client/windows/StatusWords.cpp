/*
 * Maps the English status words used on the wire to the words shown in the program's language. The
 * lookup goes through a translation table per language, built on first use and kept for the rest
 * of the run. caption asks userCaption whether the status needs spelling out and appends the shown
 * word in parentheses.
 */
#include "client/windows/StatusWords.h"

#include <map>
#include <utility>

#include "client/core/Presence.h"
#include "protocol/Vocabulary.h"
#include "ui/TranslationTable.h"

namespace kro::client {

QString StatusWords::shown(std::string_view status) {
    // One table per language, made once: captions are drawn for every user of the directory.
    static std::map<TranslationTable::Language, TranslationTable> tables;
    const auto language = TranslationTable::programLanguage();
    // The language is read on each call, so a change of language gets its own table instead of
    // reusing an old one.
    auto table = tables.find(language);
    if (table == tables.end()) {
        table = tables.emplace(language, TranslationTable(QStringLiteral(":/lang/ClientMainFrm.tsv"), language)).first;
    }
    const TranslationTable& texts = table->second;
    const std::pair<std::string_view, const char*> keys[] = {
        {kStatusOnline, "s_stonline"}, {kStatusBusy, "s_stbusy"},           {kStatusAway, "s_staway"},
        {kStatusNA, "s_stna"},         {kStatusInvisible, "s_stinvisible"}, {kStatusOffline, "s_offline"}};
    for (const auto& [word, key] : keys) {
        // The first matching English word selects its translation key.
        if (word == status) return texts(QString::fromLatin1(key));
    }
    // A word not in the list is shown as received, decoded as UTF-8.
    return QString::fromUtf8(status.data(), qsizetype(status.size()));
}

QString StatusWords::caption(const QString& displayName, std::string_view status) {
    // If userCaption gives back just the name, the status adds nothing. Otherwise a busy "Ann"
    // becomes "Ann(" plus the shown busy word plus ")".
    if (userCaption(displayName, status) == displayName) return displayName;
    return displayName + QLatin1Char('(') + shown(status) + QLatin1Char(')');
}

}  // namespace kro::client
