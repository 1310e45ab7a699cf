#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include "ui/TranslationTable.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace kro::client {

class ContactDirectory;
struct DirectoryUser;

// The three contact trees of the main window over the directory: byDepartmentTree by department, byPresenceTree
// by Online/Offline, myGroupsTree with "My Contacts", "My Department" and "Recent Contacts". Every
// user node knows its user; a status change touches only that user's nodes and re-sorts only
// the groups they are in, so a large directory stays fast.
class ContactTrees : public QObject {
    Q_OBJECT
public:
    // User nodes carry their user's id here.
    static constexpr int kUserIdRole = Qt::UserRole + 1;

    ContactTrees(ContactDirectory& directory, QTreeWidget* byDepartmentTree, QTreeWidget* byPresenceTree, QTreeWidget* myGroupsTree,
                 QObject* parent = nullptr);

    // Rebuilds the trees from the directory; the own user gets no node.
    void buildTrees(const QString& ownUserId, const QStringList& myContacts, const QStringList& recentContacts);
    // The user's status changes; its nodes move, are re-captioned and re-sorted within their groups.
    void setUserStatus(DirectoryUser& user);
    // After a whole online list: every node re-captioned and every group re-sorted once.
    void refreshAll();
    // Group nodes look alive while signed in and grey while not.
    void showGroupPictures(bool signedIn);
    void addMyContact(const QString& userId);
    void removeMyContact(const QString& userId);
    void removeRecentContact(const QString& userId);
    // A new recent contact comes first in "Recent Contacts".
    void addRecentContact(const QString& userId);

    QTreeWidgetItem* onlineNode() const { return m_online; }
    QTreeWidgetItem* offlineNode() const { return m_offline; }
    QTreeWidgetItem* myContactNode() const { return m_myContacts; }
    QTreeWidgetItem* myDeptNode() const { return m_myDept; }
    QTreeWidgetItem* recentNode() const { return m_recent; }
    QTreeWidgetItem* departmentNode(const QString& deptId) const;

private:
    // Nothing to show before the first directory arrived.
    bool built() const { return m_online != nullptr; }

    struct UserNodes {
        QTreeWidgetItem* all = nullptr;
        QTreeWidgetItem* active = nullptr;
        std::vector<QTreeWidgetItem*> myGroup;
    };

    static QTreeWidgetItem* group(QTreeWidget* tree, const QString& name);
    static QIcon picture(const QString& resource);
    QTreeWidgetItem* addUserNode(QTreeWidgetItem* group, DirectoryUser* user);
    void caption(QTreeWidgetItem* node) const;
    void placeInGroup(QTreeWidgetItem* group, QTreeWidgetItem* node);
    void updateGroupCount(QTreeWidgetItem* group);
    void updateActiveCounts();
    void removeFromGroup(QTreeWidgetItem* group, const QString& userId);
    void updateGroupCounts();
    void sortGroup(QTreeWidgetItem* group);

    ContactDirectory& m_directory;
    QTreeWidget* m_byDepartmentTree;
    QTreeWidget* m_byPresenceTree;
    QTreeWidget* m_myGroupsTree;
    TranslationTable m_texts;
    QString m_ownUserId;
    QTreeWidgetItem* m_online = nullptr;
    QTreeWidgetItem* m_offline = nullptr;
    QTreeWidgetItem* m_myContacts = nullptr;
    QTreeWidgetItem* m_myDept = nullptr;
    QTreeWidgetItem* m_recent = nullptr;
    std::map<QString, QTreeWidgetItem*> m_departments;
    std::map<const DirectoryUser*, UserNodes> m_nodes;
};

}  // namespace kro::client
