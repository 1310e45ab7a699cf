/*
 * Builds a checkable two-level tree with one item per directory department. Under each department
 * it lists that department's users, leaving out the own user and the ids already chosen. Each user
 * row keeps its user id under Qt::UserRole. checkedUsers walks the groups and their children in
 * tree order and collects the ids of the checked rows. Departments left with no offered user are
 * not shown.
 */
#include "client/windows/SelectUsersDialog.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/core/ContactDirectory.h"
#include "client/core/Presence.h"
#include "client/windows/StatusWords.h"
#include "ui/DialogButtons.h"

namespace kro::client {

SelectUsersDialog::SelectUsersDialog(QWidget* parent, const ContactDirectory& directory, const QString& ownUserId,
                         const QStringList& alreadyChosen)
    : QDialog(parent), m_texts(QStringLiteral(":/lang/ClientSelUserFrm.tsv")), m_tree(new QTreeWidget) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    m_tree->setHeaderHidden(true);
    // Both comparisons ignore case, so "Ann" and "ann" count as the same user.
    const auto offered = [&](const DirectoryUser& user) {
        if (user.userLog.compare(ownUserId, Qt::CaseInsensitive) == 0) return false;
        return !alreadyChosen.contains(user.userLog, Qt::CaseInsensitive);
    };
    // Ticking a department ticks everyone offered in it.
    for (const DirectoryDepartment& department : directory.departments()) {
        auto* group = new QTreeWidgetItem({department.name});
        group->setIcon(0, QIcon(QStringLiteral(":/images/group.svg")));
        // Auto-tristate makes the group's box follow its children and pass its own check down to
        // them.
        group->setFlags(group->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        for (const auto& user : directory.users()) {
            if (user->deptId != department.id || !offered(*user)) continue;
            auto* node = new QTreeWidgetItem(group, {StatusWords::caption(user->displayName, user->status)});
            node->setIcon(0, QIcon(statusPicture(user->details.gender, user->status, false)));
            // The id, not the caption, is what checkedUsers returns.
            node->setData(0, Qt::UserRole, user->userLog);
            node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
            // Giving a check state is what makes the box appear on the row.
            node->setCheckState(0, Qt::Unchecked);
        }
        // The group is not in the tree yet and so is deleted here; it has no children, so nothing
        // else goes with it.
        if (group->childCount() == 0) {
            delete group;
            continue;
        }
        m_tree->addTopLevelItem(group);
        // The group's state is set once it is in the tree and its children exist, so it starts
        // unchecked like they do.
        group->setCheckState(0, Qt::Unchecked);
    }
    m_tree->expandAll();
    auto* buttons = translatedButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_texts);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(280, 400);
}

QStringList SelectUsersDialog::checkedUsers() const {
    QStringList ids;
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_tree->topLevelItem(g);
        // Only user rows are read: a partly checked department yields just its checked members,
        // and group states are never collected.
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->checkState(0) == Qt::Checked) ids << group->child(i)->data(0, Qt::UserRole).toString();
        }
    }
    return ids;
}

}  // namespace kro::client
