/*
 * Edits a department's name and rights in a two-tab dialog and saves them through a callback the
 * caller supplies. The constructor builds a General tab with the name edit and a Rights tab
 * holding a RightsTree, wires OK to okClicked, then fills the fields through setDepartment. To
 * edit an existing department, call setDepartment after construction. okClicked accepts only when
 * the save callback returns true; otherwise it shows the error and stays open.
 */
#include "server/gui/DepartmentDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "server/gui/RightsTree.h"
#include "ui/DialogButtons.h"

namespace kro::server {

DepartmentDialog::DepartmentDialog(QWidget* parent, Prompter& prompter, Save save)
    : QDialog(parent),
      m_texts(QStringLiteral(":/lang/ServerGroupFrm.tsv")),
      m_prompter(prompter),
      m_save(std::move(save)),
      m_nameEdit(new QLineEdit),
      m_rightsTree(new RightsTree) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    auto* tabs = new QTabWidget;
    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    form->addRow(m_texts(QStringLiteral("s_name")), m_nameEdit);
    tabs->addTab(general, m_texts(QStringLiteral("s_general")));
    tabs->addTab(m_rightsTree, m_texts(QStringLiteral("s_rights")));
    auto* buttons = translatedButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &DepartmentDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // A new dialog shows an empty name and this fixed rights string in the tree until
    // setDepartment is called again.
    setDepartment(QString(), QStringLiteral("111111111"));
}

void DepartmentDialog::setDepartment(const QString& name, const QString& rights) {
    m_nameEdit->setText(name);
    m_rightsTree->showRights(rights);
}

void DepartmentDialog::okClicked() {
    QString error;
    // The name is trimmed, so "  Sales " is saved as "Sales"; the rights come back as the string
    // the tree collects.
    if (!m_save(m_nameEdit->text().trimmed(), m_rightsTree->collectRights(), &error)) {
        m_prompter.error(this, error);
        return;
    }
    accept();
}

}  // namespace kro::server
