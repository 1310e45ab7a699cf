/*
 * Builds a modal choice for removing a department: delete its users, or move them to a department
 * picked from a list, then hands the choice to a callback the caller supplies. The constructor
 * lays out two radio buttons, a combo of the other department names and OK/Cancel. Toggling the
 * move radio enables the combo. OK runs okClicked, which insists on a target when moving, calls
 * the callback, and closes only when the callback returns true; otherwise it shows the callback's
 * error and stays open.
 */
#include "server/gui/DeleteDepartmentDialog.h"
#include "ui/DialogButtons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kro::server {

DeleteDepartmentDialog::DeleteDepartmentDialog(QWidget* parent, Prompter& prompter,
                                               const QStringList& otherDepartments, Delete remove)
    : QDialog(parent),
      m_texts(QStringLiteral(":/lang/ServerDelDeptFrm.tsv")),
      m_prompter(prompter),
      m_remove(std::move(remove)),
      m_deleteUsersRadio(new QRadioButton(m_texts(QStringLiteral("s_del")))),
      m_moveUsersRadio(new QRadioButton(m_texts(QStringLiteral("s_move")))),
      m_targetDepartmentCombo(new QComboBox) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    m_targetDepartmentCombo->addItems(otherDepartments);
    // No department is preselected; okClicked treats index -1 as nothing chosen, and an empty list
    // leaves it at -1 too.
    m_targetDepartmentCombo->setCurrentIndex(-1);
    m_targetDepartmentCombo->setEnabled(false);
    m_deleteUsersRadio->setChecked(true);
    // The combo starts disabled because delete is checked; this keeps its enabled state in step
    // with the move radio.
    connect(m_moveUsersRadio, &QRadioButton::toggled, m_targetDepartmentCombo, &QComboBox::setEnabled);
    auto* buttons = translatedButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &DeleteDepartmentDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_deleteUsersRadio);
    layout->addWidget(m_moveUsersRadio);
    layout->addWidget(m_targetDepartmentCombo);
    layout->addWidget(buttons);
}

void DeleteDepartmentDialog::okClicked() {
    std::optional<QString> moveTo;
    if (m_moveUsersRadio->isChecked()) {
        if (m_targetDepartmentCombo->currentIndex() < 0) {
            m_prompter.information(this, m_texts(QStringLiteral("s_seldept")));
            return;
        }
        // When delete is checked, moveTo stays nullopt.
        moveTo = m_targetDepartmentCombo->currentText();
    }
    QString error;
    // On failure the dialog stays open, so the user can change the choice and retry.
    if (!m_remove(moveTo, &error)) {
        m_prompter.error(this, error);
        return;
    }
    accept();
}

}  // namespace kro::server
