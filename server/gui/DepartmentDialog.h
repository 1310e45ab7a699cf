/*
 * Declares the department editor. Save receives the name and the rights string, and returns false
 * with error set to keep the dialog open. setDepartment preloads both fields.
 */
#pragma once

#include <QDialog>

#include <functional>

#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QLineEdit;

namespace kro::server {

class RightsTree;

// The department dialog: a name and the rights its users get.
class DepartmentDialog : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<bool(const QString& name, const QString& rights, QString* error)>;

    DepartmentDialog(QWidget* parent, Prompter& prompter, Save save);

    void setDepartment(const QString& name, const QString& rights);
    QLineEdit* nameEdit() const { return m_nameEdit; }
    RightsTree* rightsTree() const { return m_rightsTree; }

public Q_SLOTS:
    void okClicked();

private:
    TranslationTable m_texts;
    Prompter& m_prompter;
    Save m_save;
    QLineEdit* m_nameEdit;
    RightsTree* m_rightsTree;
};

}  // namespace kro::server
