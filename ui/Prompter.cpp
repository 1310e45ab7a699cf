/*
 * Shows the prompts through Qt's standard message boxes, each captioned with the title given at
 * construction. A yes/no question defaults to No. A choice offers Yes, No and Cancel, with Yes as
 * the default.
 */
#include "ui/Prompter.h"

#include <QApplication>
#include <QMessageBox>

namespace kro {

void MessageBoxPrompter::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, m_title, text, QMessageBox::Ok);
}

void MessageBoxPrompter::information(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, m_title, text, QMessageBox::Ok);
}

bool MessageBoxPrompter::question(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, m_title, text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

Prompter::Answer MessageBoxPrompter::choice(QWidget* parent, const QString& text) {
    // Any result other than Yes or No, including a box closed without a button, maps to Cancel.
    switch (QMessageBox::question(parent, m_title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
    }
}

}  // namespace kro
