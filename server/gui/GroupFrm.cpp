/*
 * Shows a department's name and rights on two tabs and saves them through the Save callback. The
 * constructor builds a name field on the General tab and a RightsTree on the Rights tab, and
 * connects OK to btnOkClick. It ends by calling setDepartment, so callers that edit an existing
 * department must call setDepartment afterwards. btnOkClick closes the dialog only when the
 * callback succeeds; otherwise it shows the callback's error text.
 */
#include "server/gui/GroupFrm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "server/gui/RightsTree.h"
#include "ui/DialogButtons.h"

namespace kro {

TfrmGroup::TfrmGroup(QWidget* parent, Prompter& prompter, Save save)
    : QDialog(parent),
      m_texts(QStringLiteral(":/lang/ServerGroupFrm.tsv")),
      m_prompter(prompter),
      m_save(std::move(save)),
      m_name(new QLineEdit),
      m_rights(new RightsTree) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    auto* tabs = new QTabWidget;
    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    form->addRow(m_texts(QStringLiteral("s_name")), m_name);
    tabs->addTab(general, m_texts(QStringLiteral("s_general")));
    tabs->addTab(m_rights, m_texts(QStringLiteral("s_rights")));
    auto* buttons = translatedButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmGroup::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // This starts with an empty name and a fixed rights string shown in the tree.
    setDepartment(QString(), QStringLiteral("111111111"));
}

void TfrmGroup::setDepartment(const QString& name, const QString& rights) {
    m_name->setText(name);
    m_rights->showRights(rights);
}

void TfrmGroup::btnOkClick() {
    QString error;
    // Surrounding spaces are trimmed from the name before saving; the rights are whatever the tree
    // collects.
    if (!m_save(m_name->text().trimmed(), m_rights->collectRights(), &error)) {
        m_prompter.error(this, error);
        return;
    }
    accept();
}

}  // namespace kro
