#pragma once

#include <QDialog>
#include <QStringList>

#include "ui/TranslationTable.h"

class QTreeWidget;

namespace kro::client {

class ContactDirectory;

// "Select User": the directory as a check tree by department, without the own user and without
// the users already chosen; callers take the checked users.
class SelectUsersDialog : public QDialog {
    Q_OBJECT
public:
    SelectUsersDialog(QWidget* parent, const ContactDirectory& directory, const QString& ownUserId,
                const QStringList& alreadyChosen);

    QStringList checkedUsers() const;
    QTreeWidget* tree() const { return m_tree; }

private:
    TranslationTable m_texts;
    QTreeWidget* m_tree;
};

}  // namespace kro::client
