#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QRadioButton;

namespace kro {

// Deleting a department that has users: delete them too, or move them to another department.
class TfrmDelDept : public QDialog {
    Q_OBJECT
public:
    using Delete = std::function<bool(const std::optional<QString>& moveTo, QString* error)>;

    TfrmDelDept(QWidget* parent, Prompter& prompter, const QStringList& otherDepartments, Delete remove);

    QRadioButton* rbDel() const { return m_delete; }
    QRadioButton* rbMove() const { return m_move; }
    QComboBox* cbbDept() const { return m_departments; }

public Q_SLOTS:
    void btnOkClick();

private:
    TranslationTable m_texts;
    Prompter& m_prompter;
    Delete m_remove;
    QRadioButton* m_delete;
    QRadioButton* m_move;
    QComboBox* m_departments;
};

}  // namespace kro
