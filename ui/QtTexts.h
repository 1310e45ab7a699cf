#pragma once

#include "ui/TranslationTable.h"

class QCoreApplication;

namespace kro {

// Qt's own texts (the buttons of message boxes, the file dialogs) in the program's language.
void loadQtTexts(QCoreApplication& application, TranslationTable::Language language);

}  // namespace kro
