/*
 * For the two Chinese program languages, loads Qt's own qtbase translation from Qt's installed
 * translations folder; every other language keeps Qt's built-in English.
 */
#include "ui/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kro {

void loadQtTexts(QCoreApplication& application, TranslationTable::Language language) {
    // English needs no translation, and the fourth slot has no locale mapped here.
    if (language == TranslationTable::English || language == TranslationTable::FourthSlot) return;
    const QLocale locale(QLocale::Chinese, language == TranslationTable::SimplifiedChinese
                                               ? QLocale::SimplifiedChineseScript
                                               : QLocale::TraditionalChineseScript,
                         language == TranslationTable::SimplifiedChinese ? QLocale::China : QLocale::Taiwan);
    // Parented to the application so an installed translator lives as long as it; a failed load is
    // deleted at once.
    auto* texts = new QTranslator(&application);
    if (texts->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(texts);
    } else {
        delete texts;
    }
}

}  // namespace kro
