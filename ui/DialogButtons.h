#pragma once

#include <QDialogButtonBox>

#include "ui/TranslationTable.h"

namespace kro {

// A dialog's buttons with the texts of its translation table ("s_ok", "s_cancel", "s_save").
QDialogButtonBox* translatedButtons(QDialogButtonBox::StandardButtons buttons, const TranslationTable& texts);

}  // namespace kro
