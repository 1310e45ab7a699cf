/*
 * Declares the department dialog used by the main window. Save gets the name and rights string,
 * and returns false with error set on failure. setDepartment preloads the fields.
 */
#pragma once

#include <QDialog>

#include <functional>

#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QLineEdit;

namespace kro {

class RightsTree;

// The department dialog: a name and the rights its users get.
class TfrmGroup : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<bool(const QString& name, const QString& rights, QString* error)>;

    TfrmGroup(QWidget* parent, Prompter& prompter, Save save);

    void setDepartment(const QString& name, const QString& rights);
    QLineEdit* nameEdit() const { return m_name; }
    RightsTree* rightsTree() const { return m_rights; }

public Q_SLOTS:
    void btnOkClick();

private:
    TranslationTable m_texts;
    Prompter& m_prompter;
    Save m_save;
    QLineEdit* m_name;
    RightsTree* m_rights;
};

}  // namespace kro
