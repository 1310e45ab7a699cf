/*
 * Exercises ContactTrees against a real ContactDirectory and three QTreeWidgets. Each test builds
 * a directory from generated directory text, applies an online list, then calls buildTrees with
 * the own id, a contact list and a recent list. It reads back node captions, child order and
 * counts. Status changes are made in the directory first and then passed to
 * ContactTrees::setUserStatus. The trees only see what the directory holds at that moment.
 */
#include "client/windows/ContactTrees.h"

#include <QTreeWidget>
#include <QtTest>

#include "client/windows/ClientResources.h"
#include "client/core/ContactDirectory.h"
#include "DirectoryEntries.h"
#include "client/windows/StatusWords.h"
#include "ui/TranslationTable.h"
#include "protocol/DirectoryText.h"

using namespace kro;
using namespace kro::client;

namespace {

// Turns (id, department id, department name) triples into enabled directory entries. It returns
// the text that ContactDirectory::build parses.
std::string directoryOf(std::initializer_list<std::tuple<const char*, const char*, const char*>> users) {
    std::vector<DirectoryEntry> entries;
    for (const auto& [id, deptId, deptName] : users) {
        entries.push_back(test::enabledUser(id, deptId, deptName));
    }
    return buildDirectoryText(entries);
}

// Collects the column-0 captions of the direct children in tree order, so comparisons also check
// sorting.
QStringList captionsUnder(QTreeWidgetItem* group) {
    QStringList captions;
    for (int i = 0; i < group->childCount(); ++i) captions << group->child(i)->text(0);
    return captions;
}

// Members are constructed in declaration order, so directory and the three widgets exist before
// trees receives them. On destruction trees goes first, while they are still alive.
struct Trees {
    Trees() : trees(directory, &all, &active, &myGroup) {}
    ContactDirectory directory;
    QTreeWidget all, active, myGroup;
    ContactTrees trees;
};

}  // namespace

class ContactTreesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every slot, so later captions and pictures can find the client resources.
    void initTestCase() { loadClientResources(); }

    void buildsTheThreeTreesWithCountsAndWithoutTheOwnUser() {
        Trees t;
        t.directory.build(directoryOf({{"me", "1", "Sales"}, {"alice", "1", "Sales"}, {"bob", "2", "Support"},
                                       {"carol", "0", "Others"}, {"dave", "1", "Sales"}}));
        t.directory.applyOnlineList("me\tOnline\r\nalice\tBusy\r\nbob\tOnline\r\n");
        // The own id is passed in upper case while the directory holds "me". The final loop
        // expects "me" to be absent everywhere, so the match ignores case. Per the assertions,
        // {"bob"} fills My Contacts and {"carol"} the recent node.
        t.trees.buildTrees("ME", {"bob"}, {"carol"});
        QCOMPARE(t.all.topLevelItemCount(), 3);
        // Department captions read online/total without the own user: alice is Busy and counted
        // online, dave is offline, giving 1/2.
        QCOMPARE(t.trees.departmentNode("1")->text(0), QStringLiteral("Sales(1/2)"));
        QCOMPARE(captionsUnder(t.trees.departmentNode("1")), (QStringList{"alice(Busy)", "dave"}));
        QCOMPARE(t.trees.departmentNode("0")->text(0), QStringLiteral("Others(0/1)"));
        QCOMPARE(t.trees.onlineNode()->text(0), QStringLiteral("Online(2)"));
        QCOMPARE(t.trees.offlineNode()->text(0), QStringLiteral("Offline(2)"));
        QCOMPARE(t.trees.myContactNode()->text(0), QStringLiteral("My Contacts(1/1)"));
        QCOMPARE(captionsUnder(t.trees.myDeptNode()), (QStringList{"alice(Busy)", "dave"}));
        QCOMPARE(captionsUnder(t.trees.recentNode()), QStringList{"carol"});
        // Searches each widget recursively for captions starting with "me", so an own-user node
        // anywhere in a tree would fail.
        for (QTreeWidget* tree : {&t.all, &t.active, &t.myGroup}) {
            QVERIFY(tree->findItems("me", Qt::MatchRecursive | Qt::MatchStartsWith).isEmpty());
        }
    }

    void statusWordsAreShownInTheProgramsLanguage() {
        QCOMPARE(StatusWords::caption("bob", "Busy"), QStringLiteral("bob(Busy)"));
        // The program language is global, so it is set back to English at the end to keep later
        // slots' captions in English.
        TranslationTable::setProgramLanguage(TranslationTable::SimplifiedChinese);
        QCOMPARE(StatusWords::caption("bob", "Busy"), QStringLiteral(u"bob(忙碌)"));
        QCOMPARE(StatusWords::caption("bob", "N/A"), QStringLiteral(u"bob(暂时离开)"));
        QCOMPARE(StatusWords::caption("bob", "Online"), QStringLiteral("bob"));
        QCOMPARE(StatusWords::shown("Offline"), QStringLiteral(u"离线"));
        TranslationTable::setProgramLanguage(TranslationTable::English);
        QCOMPARE(StatusWords::shown("Away"), QStringLiteral("Away"));
    }

    void aStatusChangeMovesRecaptionsAndReordersOnlyThatUser() {
        Trees t;
        t.directory.build(directoryOf({{"me", "1", "Sales"}, {"alice", "1", "Sales"}, {"bob", "1", "Sales"},
                                       {"zed", "1", "Sales"}}));
        t.directory.applyOnlineList("zed\tOnline\r\n");
        t.trees.buildTrees("me", {}, {});
        // Reachable users come first: zed is online and the only one, then alice and bob, who are
        // offline, in name order.
        QCOMPARE(captionsUnder(t.trees.departmentNode("1")), (QStringList{"zed", "alice", "bob"}));
        // Passing an unchanged status must leave the order as it was.
        t.trees.setUserStatus(*t.directory.find("bob"));  // unchanged status: nothing moves
        t.directory.setUserStatus("bob", "Busy");
        t.trees.setUserStatus(*t.directory.find("bob"));
        // Once bob is Busy he is reachable, and "bob(Busy)" sorts before "zed". The count rises to
        // 2/3.
        QCOMPARE(captionsUnder(t.trees.departmentNode("1")), (QStringList{"bob(Busy)", "zed", "alice"}));
        QCOMPARE(t.trees.departmentNode("1")->text(0), QStringLiteral("Sales(2/3)"));
        QCOMPARE(captionsUnder(t.trees.onlineNode()), (QStringList{"bob(Busy)", "zed"}));
        t.directory.setUserStatus("zed", "Invisible");
        t.trees.setUserStatus(*t.directory.find("zed"));
        // An Invisible user is listed under Offline with no status suffix.
        QCOMPARE(captionsUnder(t.trees.offlineNode()), (QStringList{"alice", "zed"}));  // the bare name
        QCOMPARE(t.trees.onlineNode()->text(0), QStringLiteral("Online(1)"));
        QCOMPARE(captionsUnder(t.trees.myDeptNode()), (QStringList{"bob(Busy)", "alice", "zed"}));
    }

    void myContactsCanBeAddedAndRemoved() {
        Trees t;
        t.directory.build(directoryOf({{"me", "1", "Sales"}, {"bob", "2", "Support"}}));
        t.trees.buildTrees("me", {}, {});
        t.trees.addMyContact("BOB");
        // Adding the same id in another case must not create a second node, so one "bob" remains.
        t.trees.addMyContact("bob");
        QCOMPARE(captionsUnder(t.trees.myContactNode()), QStringList{"bob"});
        QCOMPARE(t.trees.myContactNode()->text(0), QStringLiteral("My Contacts(0/1)"));
        t.trees.removeMyContact("bob");
        QCOMPARE(t.trees.myContactNode()->childCount(), 0);
        t.directory.setUserStatus("bob", "Online");
        // After removal, a status change must reach only the live Online node. The count stays at
        // one child.
        t.trees.setUserStatus(*t.directory.find("bob"));  // no stale node is touched
        QCOMPARE(t.trees.onlineNode()->childCount(), 1);
    }
};

// Creates the application and runs every private slot of ContactTreesTest. The .moc include is
// needed because the Q_OBJECT class sits in this source file.
QTEST_MAIN(ContactTreesTest)
#include "ContactTreesTest.moc"
