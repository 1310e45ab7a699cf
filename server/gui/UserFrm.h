#pragma once

#include <QDialog>
#include <QMap>

#include <functional>
#include <optional>

#include "server/core/StoreTypes.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kro {

class RightsTree;

// The user dialog: account, details and rights. Passwords are kept as hashes, so when editing
// the password edits start empty and, left empty, keep the password.
class TfrmUser : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<bool(const UserAccount& user, const std::optional<QString>& password, QString* error)>;

    // departments: name -> rights, for the drop-down and the rights it brings.
    TfrmUser(QWidget* parent, Prompter& prompter, const QMap<QString, QString>& departments, bool isNew, Save save);

    void setUser(const UserAccount& user);

    QLineEdit* edit(const QString& field) const;
    QComboBox* cbbDept() const { return m_department; }
    QComboBox* cbbGender() const { return m_gender; }
    QCheckBox* cbDisable() const { return m_disabled; }
    RightsTree* rightsTree() const { return m_rights; }

public Q_SLOTS:
    void btnOkClick();
    void cbbDeptCloseUp();

private:
    QLineEdit* addEdit(const QString& field);
    UserAccount collect() const;

    TranslationTable m_texts;
    Prompter& m_prompter;
    QMap<QString, QString> m_departments;
    bool m_isNew;
    Save m_save;
    QMap<QString, QLineEdit*> m_edits;
    QComboBox* m_department;
    QComboBox* m_gender;
    QCheckBox* m_disabled;
    RightsTree* m_rights;
};

}  // namespace kro
