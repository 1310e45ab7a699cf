/*
 * Keeps three tree widgets in step with the contact directory: every user except the signed-in one
 * gets an "all" node under its department, an "active" node under Online or Offline, and one node
 * per personal group it belongs to ("My Department", "My Contacts", "Recent Contacts"). m_nodes
 * maps each directory user to those nodes, so setUserStatus can re-caption and re-place just them,
 * while buildTrees and refreshAll rebuild or re-sort everything at once. buildTrees must run
 * before anything else is shown; until it has, built() is false and refreshAll, updateGroupCounts
 * and addRecentContact do nothing.
 */
#include "client/windows/ContactTrees.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include "client/core/ContactDirectory.h"
#include "client/core/LocalStore.h"
#include "client/core/Presence.h"
#include "client/windows/StatusWords.h"

namespace kro::client {
namespace {

// User nodes sort by compareUsers; group nodes keep the order they were made in.
class UserItem : public QTreeWidgetItem {
public:
    // The item points into the directory and does not own the user; buildTrees clears m_nodes and
    // the trees together, so no node outlives a rebuild.
    explicit UserItem(DirectoryUser* user) : m_user(user) {}
    DirectoryUser* user() const { return m_user; }

    // Only user nodes compare by presence and caption; a comparison involving any other node falls
    // back to Qt's text order.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto* that = dynamic_cast<const UserItem*>(&other);
        if (!that) return QTreeWidgetItem::operator<(other);
        // A user counts as reachable only when online is exactly 1; other values sort with the
        // offline users.
        return compareUsers(m_user->online == 1, text(0), that->m_user->online == 1, that->text(0)) < 0;
    }

private:
    DirectoryUser* m_user;
};

// Returns null for group nodes, so callers can pass any node.
DirectoryUser* userOf(QTreeWidgetItem* node) {
    auto* item = dynamic_cast<UserItem*>(node);
    return item ? item->user() : nullptr;
}

// The total counts every child, and the online count only the children whose user has online == 1;
// for example, a group with 10 users, 3 of them online, gives {3, 10}.
QPair<int, int> onlineOfTotal(QTreeWidgetItem* group) {
    int online = 0;
    for (int i = 0; i < group->childCount(); ++i) {
        if (DirectoryUser* user = userOf(group->child(i)); user && user->online == 1) ++online;
    }
    return {online, group->childCount()};
}

}  // namespace

ContactTrees::ContactTrees(ContactDirectory& directory, QTreeWidget* byDepartmentTree,
                           QTreeWidget* byPresenceTree, QTreeWidget* myGroupsTree, QObject* parent)
    : QObject(parent),
      m_directory(directory),
      m_byDepartmentTree(byDepartmentTree),
      m_byPresenceTree(byPresenceTree),
      m_myGroupsTree(myGroupsTree),
      m_texts(QStringLiteral(":/lang/ClientMainFrm.tsv")) {
    // Qt's automatic sorting stays off because order is kept by hand: sortGroup after bulk changes
    // and placeInGroup after single changes.
    for (QTreeWidget* tree : {byDepartmentTree, byPresenceTree, myGroupsTree}) {
        tree->setHeaderHidden(true);
        tree->setIndentation(19);
        tree->setSortingEnabled(false);
    }
}

// A group node keeps its bare name beside the caption that carries its counts.
QTreeWidgetItem* ContactTrees::group(QTreeWidget* tree, const QString& name) {
    auto* node = new QTreeWidgetItem(tree, {name});
    // updateGroupCount rebuilds the caption from this bare name, so the counts never pile up in
    // the text.
    node->setData(0, Qt::UserRole, name);
    return node;
}

QTreeWidgetItem* ContactTrees::addUserNode(QTreeWidgetItem* group, DirectoryUser* user) {
    auto* node = new UserItem(user);
    // removeFromGroup and the trimming of "Recent Contacts" find users again by this id.
    node->setData(0, kUserIdRole, user->userLog);
    caption(node);
    group->addChild(node);
    return node;
}

void ContactTrees::caption(QTreeWidgetItem* node) const {
    DirectoryUser* user = userOf(node);
    if (!user) return;
    node->setText(0, StatusWords::caption(user->displayName, user->status));
    node->setIcon(0, picture(statusPicture(user->details.gender, user->status, false)));
}

// Pictures are made once and shared by every node that shows them.
QIcon ContactTrees::picture(const QString& resource) {
    // The cache is static, so it is shared by every ContactTrees and keeps each resource for the
    // life of the program.
    static QHash<QString, QIcon> pictures;
    auto found = pictures.find(resource);
    if (found == pictures.end()) found = pictures.insert(resource, QIcon(resource));
    return *found;
}

void ContactTrees::showGroupPictures(bool signedIn) {
    // Only top-level nodes are groups, so only they change picture; user nodes keep their status
    // pictures.
    const QIcon shown = picture(signedIn ? QStringLiteral(":/images/group.svg") : QStringLiteral(":/images/groupOffline.svg"));
    for (QTreeWidget* tree : {m_byDepartmentTree, m_byPresenceTree, m_myGroupsTree}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) tree->topLevelItem(i)->setIcon(0, shown);
    }
}

void ContactTrees::buildTrees(const QString& ownUserId, const QStringList& myContacts,
                              const QStringList& recentContacts) {
    m_ownUserId = ownUserId;
    // The node map is emptied before the trees are cleared, which deletes every item, so no entry
    // is left pointing at a deleted node.
    m_nodes.clear();
    m_departments.clear();
    for (QTreeWidget* tree : {m_byDepartmentTree, m_byPresenceTree, m_myGroupsTree}) tree->clear();
    m_online = new QTreeWidgetItem(m_byPresenceTree, {m_texts(QStringLiteral("s_online"))});
    m_offline = new QTreeWidgetItem(m_byPresenceTree, {m_texts(QStringLiteral("s_offline"))});
    m_myContacts = group(m_myGroupsTree, m_texts(QStringLiteral("s_myContact")));
    m_myDept = group(m_myGroupsTree, m_texts(QStringLiteral("s_myDept")));
    m_recent = group(m_myGroupsTree, m_texts(QStringLiteral("s_recContact")));

    QString ownDept;
    for (const auto& user : m_directory.users()) {
        // A department node is made the first time any of its users is seen, including the own
        // user, so the own department always exists in the tree.
        auto& department = m_departments[user->deptId];
        if (!department) department = group(m_byDepartmentTree, user->deptName);
        // The own user is matched without regard to case and only its department is remembered; it
        // gets no node.
        if (user->userLog.compare(ownUserId, Qt::CaseInsensitive) == 0) {
            ownDept = user->deptId;
            continue;
        }
        UserNodes& nodes = m_nodes[user.get()];
        nodes.all = addUserNode(department, user.get());
        // Every active node starts under Offline; refreshAll at the end moves the online ones.
        nodes.active = addUserNode(m_offline, user.get());
    }
    // A second pass is needed because the own department is known only once the whole list has
    // been read; the m_nodes check leaves out the own user.
    for (const auto& user : m_directory.users()) {
        if (user->deptId == ownDept && m_nodes.count(user.get())) {
            m_nodes[user.get()].myGroup.push_back(addUserNode(m_myDept, user.get()));
        }
    }
    const auto addTo = [this](QTreeWidgetItem* group, const QStringList& ids) {
        for (const QString& id : ids) {
            DirectoryUser* user = m_directory.find(id);
            // Ids that are not in the directory, and the own id, are skipped.
            if (user && m_nodes.count(user)) m_nodes[user].myGroup.push_back(addUserNode(group, user));
        }
    };
    addTo(m_myContacts, myContacts);
    addTo(m_recent, recentContacts);
    // Puts the department nodes in caption order; the users inside them are sorted by refreshAll.
    m_byDepartmentTree->sortItems(0, Qt::AscendingOrder);
    refreshAll();
}

void ContactTrees::sortGroup(QTreeWidgetItem* group) {
    group->sortChildren(0, Qt::AscendingOrder);
}

// Only this user's place changed: it is taken out and put back where it now belongs, found by
// halving, so a change costs a few comparisons whatever the size of the group.
void ContactTrees::placeInGroup(QTreeWidgetItem* group, QTreeWidgetItem* node) {
    // The node is taken out first, so it is not compared with itself while its new place is
    // searched.
    if (node->parent()) node->parent()->removeChild(node);
    int low = 0;
    int high = group->childCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        // The search finds the first child that sorts after the node, so a node equal to others
        // goes after them. For children [A, B, D] and node C: middle 1 (C < B fails, low = 2),
        // middle 2 (C < D holds, high = 2), so C goes in at 2.
        if (*node < *group->child(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    group->insertChild(low, node);
}

void ContactTrees::setUserStatus(DirectoryUser& user) {
    const auto found = m_nodes.find(&user);
    if (found == m_nodes.end()) return;
    UserNodes& nodes = found->second;
    // The department is recorded before any node moves; the Online and Offline counts are redone
    // separately by updateActiveCounts.
    std::vector<QTreeWidgetItem*> touched = {nodes.all->parent()};
    caption(nodes.active);
    placeInGroup(user.online == 1 ? m_online : m_offline, nodes.active);
    caption(nodes.all);
    // The parent is read before placeInGroup removes the node, so the node returns to its own
    // group.
    placeInGroup(nodes.all->parent(), nodes.all);
    for (QTreeWidgetItem* node : nodes.myGroup) {
        caption(node);
        touched.push_back(node->parent());
        placeInGroup(node->parent(), node);
    }
    for (QTreeWidgetItem* group : touched) updateGroupCount(group);
    updateActiveCounts();
}

void ContactTrees::refreshAll() {
    if (!built()) return;
    for (auto& [user, nodes] : m_nodes) {
        QTreeWidgetItem* targetGroup = user->online == 1 ? m_online : m_offline;
        // Nodes are only moved here, not placed; the single sort of each group below is cheaper
        // than a binary insert per user.
        if (nodes.active->parent() != targetGroup) {
            nodes.active->parent()->removeChild(nodes.active);
            targetGroup->addChild(nodes.active);
        }
        caption(nodes.active);
        caption(nodes.all);
        for (QTreeWidgetItem* node : nodes.myGroup) caption(node);
    }
    for (QTreeWidget* tree : {m_byDepartmentTree, m_byPresenceTree, m_myGroupsTree}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) sortGroup(tree->topLevelItem(i));
    }
    updateGroupCounts();
}

void ContactTrees::updateGroupCount(QTreeWidgetItem* group) {
    const auto [online, total] = onlineOfTotal(group);
    // For example, a group named "Sales" with 3 of 10 users online reads "Sales(3/10)".
    group->setText(
        0, QStringLiteral("%1(%2/%3)").arg(group->data(0, Qt::UserRole).toString()).arg(online).arg(total));
}

void ContactTrees::updateActiveCounts() {
    m_online->setText(
        0, QStringLiteral("%1(%2)").arg(m_texts(QStringLiteral("s_online"))).arg(m_online->childCount()));
    m_offline->setText(
        0, QStringLiteral("%1(%2)").arg(m_texts(QStringLiteral("s_offline"))).arg(m_offline->childCount()));
}

void ContactTrees::updateGroupCounts() {
    if (!built()) return;
    for (const auto& [id, department] : m_departments) updateGroupCount(department);
    for (QTreeWidgetItem* group : {m_myContacts, m_myDept, m_recent}) updateGroupCount(group);
    updateActiveCounts();
}

void ContactTrees::addMyContact(const QString& userId) {
    DirectoryUser* user = m_directory.find(userId);
    if (!user || !m_nodes.count(user)) return;
    for (QTreeWidgetItem* node : m_nodes[user].myGroup) {
        // A user already under "My Contacts" is not added twice.
        if (node->parent() == m_myContacts) return;
    }
    QTreeWidgetItem* node = addUserNode(m_myContacts, user);
    placeInGroup(m_myContacts, node);
    m_nodes[user].myGroup.push_back(node);
    updateGroupCount(m_myContacts);
}

void ContactTrees::addRecentContact(const QString& userId) {
    DirectoryUser* user = m_directory.find(userId);
    if (!built() || !user || !m_nodes.count(user)) return;
    // addUserNode appends the node at the end, so it is moved to the front: the newest contact
    // comes first.
    QTreeWidgetItem* node = addUserNode(m_recent, user);
    m_recent->removeChild(node);
    m_recent->insertChild(0, node);
    m_nodes[user].myGroup.push_back(node);
    // The oldest entries are cut from the end until at most kRecentContactsKept remain; with a
    // limit of N and N + 1 entries, one entry is removed.
    for (int extra = m_recent->childCount() - LocalStore::kRecentContactsKept; extra > 0; --extra) {
        removeFromGroup(m_recent, m_recent->child(m_recent->childCount() - 1)->data(0, kUserIdRole).toString());
    }
    updateGroupCount(m_recent);
}

void ContactTrees::removeMyContact(const QString& userId) {
    removeFromGroup(m_myContacts, userId);
}

void ContactTrees::removeRecentContact(const QString& userId) {
    removeFromGroup(m_recent, userId);
}

void ContactTrees::removeFromGroup(QTreeWidgetItem* group, const QString& userId) {
    DirectoryUser* user = m_directory.find(userId);
    if (!user || !m_nodes.count(user)) return;
    auto& nodes = m_nodes[user].myGroup;
    // Only the user's first node under this group is deleted; deleting the item also takes it out
    // of the tree. The group count is redone even when no node was found.
    for (auto node = nodes.begin(); node != nodes.end(); ++node) {
        if ((*node)->parent() == group) {
            delete *node;
            nodes.erase(node);
            break;
        }
    }
    updateGroupCount(group);
}

// Returns null for an unknown department id.
QTreeWidgetItem* ContactTrees::departmentNode(const QString& deptId) const {
    const auto found = m_departments.find(deptId);
    return found == m_departments.end() ? nullptr : found->second;
}

}  // namespace kro::client
