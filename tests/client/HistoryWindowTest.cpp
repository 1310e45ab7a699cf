#include "client/windows/HistoryWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "client/windows/ClientResources.h"
#include "client/core/LocalStore.h"

using namespace kro;
using namespace kro::client;

namespace {

class ScriptedPrompter : public Prompter {
public:
    void error(QWidget*, const QString& text) override { texts << text; }
    void information(QWidget*, const QString& text) override { texts << text; }
    bool question(QWidget*, const QString& text) override {
        texts << text;
        return true;
    }
    QStringList texts;
};

}  // namespace

class HisMsgFrmTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { loadClientResources(); }

    void listsFiltersFindsAndClearsTheOwnHistory() {
        QTemporaryDir dir;
        LocalStore store;
        QVERIFY(store.open(QDir(dir.path()).filePath("c.db"), nullptr));
        MessageHistory history(store);
        history.recordMessage({0, "alice", "Alice", "bob", "Bob", "hello bob /p01", "2026-12-13 10:00:00"}, "alice");
        history.recordMessage({0, "bob", "Bob", "alice", "Alice", "stored /p60 hi", "2026-12-13 10:01:00", true}, "alice");
        history.recordMessage({0, "carol", "Carol", "alice", "Alice", "hello from carol", "2026-12-13 10:02:00"}, "alice");
        ScriptedPrompter prompter;
        HistoryWindow window(nullptr, history, prompter, "alice");
        QStringList parties;
        for (int i = 0; i < window.userBox()->count(); ++i) parties << window.userBox()->itemText(i);
        QCOMPARE(parties, (QStringList{"(All Users)", "bob", "carol"}));

        window.showFor(QStringLiteral("bob"));
        auto* grid = window.grid()->model();
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->index(0, 0).data().toString(), QStringLiteral(">>bob"));
        QCOMPARE(grid->index(1, 0).data().toString(), QStringLiteral("bob(离线)"));
        window.grid()->selectRow(1);
        QVERIFY(window.messageBox()->toPlainText().contains("/p60"));  // the notice icon stays text here

        window.showFor(std::nullopt);
        window.findBox()->setText("hello");
        window.findNextClicked();  // the current row holds it already: the search goes on from there
        QCOMPARE(window.currentRow(), 2);
        window.findNextClicked();
        QCOMPARE(prompter.texts.last(), QStringLiteral("No more results"));
        QCOMPARE(window.currentRow(), 0);

        window.showFor(QStringLiteral("carol"));
        window.clearClicked();
        QCOMPARE(grid->rowCount(), 0);
        QCOMPARE(history.rows("alice").size(), std::size_t(2));
    }
};

QTEST_MAIN(HisMsgFrmTest)
#include "HistoryWindowTest.moc"
