/*
 * Builds a box without a parent, so the caller owns it, and takes the Ok, Cancel and Save texts
 * from the table; other standard buttons keep Qt's texts, and absent buttons are skipped.
 */
#include "ui/DialogButtons.h"

#include <QPushButton>

namespace kro {

QDialogButtonBox* translatedButtons(QDialogButtonBox::StandardButtons buttons, const TranslationTable& texts) {
    auto* box = new QDialogButtonBox(buttons);
    const std::pair<QDialogButtonBox::StandardButton, const char*> keys[] = {
        {QDialogButtonBox::Ok, "s_ok"}, {QDialogButtonBox::Cancel, "s_cancel"}, {QDialogButtonBox::Save, "s_save"}};
    for (const auto& [button, key] : keys) {
        if (QPushButton* push = box->button(button)) push->setText(texts(QString::fromLatin1(key)));
    }
    return box;
}

}  // namespace kro
