/*
 * Asks how a department is to be deleted: with its users, or moving them to another department
 * picked from a list. OK hands the choice to the caller's Delete function and closes the dialog
 * only when that reports success; a failure is shown and the dialog stays open.
 */
#include "server/gui/DelDeptFrm.h"
#include "ui/DialogButtons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kro {

TfrmDelDept::TfrmDelDept(QWidget* parent, Prompter& prompter, const QStringList& otherDepartments, Delete remove)
    : QDialog(parent),
      m_texts(QStringLiteral(":/lang/ServerDelDeptFrm.tsv")),
      m_prompter(prompter),
      m_remove(std::move(remove)),
      m_delete(new QRadioButton(m_texts(QStringLiteral("s_del")))),
      m_move(new QRadioButton(m_texts(QStringLiteral("s_move")))),
      m_departments(new QComboBox) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    m_departments->addItems(otherDepartments);
    // Nothing is preselected and the list is enabled only while Move is checked, so a target must
    // be picked on purpose.
    m_departments->setCurrentIndex(-1);
    m_departments->setEnabled(false);
    m_delete->setChecked(true);
    connect(m_move, &QRadioButton::toggled, m_departments, &QComboBox::setEnabled);
    auto* buttons = translatedButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmDelDept::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_delete);
    layout->addWidget(m_move);
    layout->addWidget(m_departments);
    layout->addWidget(buttons);
}

void TfrmDelDept::btnOkClick() {
    std::optional<QString> moveTo;
    if (m_move->isChecked()) {
        // Move with no department picked only shows a prompt; nothing is deleted and the dialog
        // stays open.
        if (m_departments->currentIndex() < 0) {
            m_prompter.information(this, m_texts(QStringLiteral("s_seldept")));
            return;
        }
        // The target is passed by the name shown in the list.
        moveTo = m_departments->currentText();
    }
    QString error;
    if (!m_remove(moveTo, &error)) {
        m_prompter.error(this, error);
        return;
    }
    accept();
}

}  // namespace kro
