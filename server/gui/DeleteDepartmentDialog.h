/*
 * Declares the dialog that asks what to do with a department's users before it is removed. The
 * Delete callback gets the target department name, or nullopt to delete the users. It fills error
 * and returns false to keep the dialog open.
 */
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QRadioButton;

namespace kro::server {

// Deleting a department that has users: delete them too, or move them to another department.
class DeleteDepartmentDialog : public QDialog {
    Q_OBJECT
public:
    using Delete = std::function<bool(const std::optional<QString>& moveTo, QString* error)>;

    DeleteDepartmentDialog(QWidget* parent, Prompter& prompter, const QStringList& otherDepartments,
                           Delete remove);

    // These expose the child widgets so a caller can read or set the choice without the dialog's
    // clicks.
    QRadioButton* deleteUsersRadio() const { return m_deleteUsersRadio; }
    QRadioButton* moveUsersRadio() const { return m_moveUsersRadio; }
    QComboBox* targetDepartmentCombo() const { return m_targetDepartmentCombo; }

public Q_SLOTS:
    void okClicked();

private:
    TranslationTable m_texts;
    Prompter& m_prompter;
    Delete m_remove;
    QRadioButton* m_deleteUsersRadio;
    QRadioButton* m_moveUsersRadio;
    QComboBox* m_targetDepartmentCombo;
};

}  // namespace kro::server
