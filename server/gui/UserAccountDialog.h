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

namespace kro::server {

class RightsTree;

// The user dialog: account, details and rights. Passwords are kept as hashes, so when editing
// the password edits start empty and, left empty, keep the password.
class UserAccountDialog : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<bool(const UserAccount& user, const std::optional<QString>& password, QString* error)>;

    // departments: name -> rights, for the drop-down and the rights it brings.
    UserAccountDialog(QWidget* parent, Prompter& prompter, const QMap<QString, QString>& departments,
                      bool isNew, Save save);

    void setUser(const UserAccount& user);

    QLineEdit* edit(const QString& field) const;
    QComboBox* departmentCombo() const { return m_departmentCombo; }
    QComboBox* genderCombo() const { return m_genderCombo; }
    QCheckBox* disabledCheck() const { return m_disabledCheck; }
    RightsTree* rightsTree() const { return m_rightsTree; }

public Q_SLOTS:
    void okClicked();
    void departmentChosen();

private:
    QLineEdit* addEdit(const QString& field);
    UserAccount collect() const;

    TranslationTable m_texts;
    Prompter& m_prompter;
    QMap<QString, QString> m_departmentRights;
    bool m_isNew;
    Save m_save;
    QMap<QString, QLineEdit*> m_edits;
    QComboBox* m_departmentCombo;
    QComboBox* m_genderCombo;
    QCheckBox* m_disabledCheck;
    RightsTree* m_rightsTree;
};

}  // namespace kro::server
