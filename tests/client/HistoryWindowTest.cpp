/*
 * Tests the history window over a real store in a temporary directory. AliceHistory records four
 * messages in alice's history, and window() builds a HistoryWindow over them and shows rows for
 * every party. Each test then reads the grid's model, the fields below the grid, or the message
 * cell as the delegate paints it. The program language is set only while the window is built and
 * is put back to English at once, so the window must take all its texts during construction.
 * Search and clear go through the window's slots. ScriptedPrompter keeps every text the window
 * would show in a dialog, so tests can count and read those texts.
 */
#include "client/windows/HistoryWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "client/core/LocalStore.h"
#include "client/windows/ClientResources.h"
#include "client/windows/HistoryMessageDelegate.h"

using namespace kro;
using namespace kro::client;

namespace {

// Keeps every error, information and question text in the order given, and answers every question
// with true, so any confirmation the window asks for goes ahead.
class ScriptedPrompter : public Prompter {
public:
    void error(QWidget*, const QString& text) override { texts << text; }
    void information(QWidget*, const QString& text) override { texts << text; }
    bool question(QWidget*, const QString& text) override {
        texts << text;
        return true;
    }
    // The find test reads this list: its size counts the dialogs shown so far, and last() is the
    // latest text.
    QStringList texts;
};

// alice's history: a message she sent to bob, an offline one from bob, one from carol and a
// multi-user message she sent to bob, carol and dave.
struct AliceHistory {
    // Every message is recorded for alice, so every row belongs to her history. The recording
    // order gives the grid rows 0 to 3 that the tests index by number.
    AliceHistory() {
        if (!store.open(QDir(dir.path()).filePath("c.db"), nullptr)) return;
        history = std::make_unique<MessageHistory>(store);
        history->recordMessage({0, "alice", "Alice", "bob", "Bob", "hello bob /p01", "2026-12-13 10:00:00"},
                               "alice");
        // The trailing true makes this message from bob appear as "bob (offline)" in the user
        // column, with its /p60 kept as typed.
        history->recordMessage(
            {0, "bob", "Bob", "alice", "Alice", "stored /p60 hi", "2026-12-13 10:01:00", true}, "alice");
        history->recordMessage(
            {0, "carol", "Carol", "alice", "Alice", "hello from carol", "2026-12-13 10:02:00"}, "alice");
        // The CR LF in the text shows in the grid as a return-arrow sign between spaces, and in
        // the message box as a real line break.
        history->recordMultiMessage("alice", "Alice", {"bob", "carol", "dave"}, "meet at /p05\r\nnoon",
                                    "alice", "Alice", "2026-12-13 10:03:00", false);
    }

    // The language holds only while the constructor runs and is reset before showFor, so a window
    // built in Chinese proves that its texts were taken at construction. showFor(nullopt) lists
    // the rows of every party.
    std::unique_ptr<HistoryWindow> window(TranslationTable::Language language = TranslationTable::English) {
        TranslationTable::setProgramLanguage(language);
        auto shown = std::make_unique<HistoryWindow>(nullptr, *history, prompter, "alice");
        TranslationTable::setProgramLanguage(TranslationTable::English);
        shown->showFor(std::nullopt);
        return shown;
    }

    // Members are destroyed in reverse order of declaration, so history goes before the store it
    // was built over, and the store before its directory.
    QTemporaryDir dir;
    LocalStore store;
    std::unique_ptr<MessageHistory> history;
    ScriptedPrompter prompter;
};

// Reads the display text from the model rather than from the painted cell, so the text is
// available even where the delegate draws pictures.
QString cell(const HistoryWindow& window, int row, int column) {
    return window.grid()->model()->index(row, column).data().toString();
}

// Every text the window shows, the preview of each row included.
QStringList shownTexts(HistoryWindow& window) {
    // Collects the title, the header texts, every item of the user box and every button's text,
    // before the per-row texts below.
    QStringList texts{window.windowTitle()};
    const QAbstractItemModel* model = window.grid()->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        texts << model->headerData(column, Qt::Horizontal).toString();
    }
    for (int i = 0; i < window.userBox()->count(); ++i) texts << window.userBox()->itemText(i);
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts << button->text();
    // Selecting each row in turn refills the labels and fields below the grid, so the texts they
    // show for every message are collected, not only the current row's.
    for (int row = 0; row < model->rowCount(); ++row) {
        window.grid()->selectRow(row);
        for (int column = 0; column < model->columnCount(); ++column) texts << cell(window, row, column);
        for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
        texts << window.userField()->text() << window.timeField()->text();
    }
    return texts;
}

// True if any character is in the Han script; the language test uses it to tell whether Chinese
// texts reached the window.
bool hasHanCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

// Pixels of strong colour: the emoticons have them, text in the grid's palette has none.
int colouredPixels(const QImage& image) {
    // Saturation and value both run from 0 to 255, and a pixel counts only if both exceed 120.
    // Pure red (255, 0, 0) counts. Grey anti-aliasing of dark text on white has saturation 0 and
    // does not.
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.hsvSaturation() > 120 && colour.value() > 120) ++coloured;
        }
    }
    return coloured;
}

// Paints one row's message cell through the grid's own delegate into a white image the size of
// that cell, so the image holds only what the delegate draws.
QImage paintedMessageCell(const HistoryWindow& window, int row) {
    QTableView* grid = window.grid();
    const QModelIndex index = grid->model()->index(row, HistoryWindow::MessageColumn);
    QStyleOptionViewItem option;
    option.initFrom(grid->viewport());
    option.rect = QRect(0, 0, grid->columnWidth(HistoryWindow::MessageColumn), grid->rowHeight(row));
    option.font = grid->font();
    option.widget = grid;
    // Clearing the selected state paints the cell in normal colours; a selection highlight could
    // be strongly coloured and count as emoticon pixels.
    option.state &= ~QStyle::State_Selected;
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    grid->itemDelegateForIndex(index)->paint(&painter, option, index);
    return image;
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so every window built afterwards has the client resources
    // loaded.
    void initTestCase() { loadClientResources(); }

    // One table row per recorded message. /p01 and /p05 are expected to become the picture mark,
    // while /p60 stays as typed. The line break of the multi-user message appears as an arrow
    // between spaces.
    void gridShowsOneReadableRowPerMessage_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("message");
        // The listing puts this mark in the message text where an emoticon code stood.
        const QString picture(HistoryListing::kPictureMark);
        QTest::newRow("sent") << 0 << "To"
                              << "bob"
                              << "2026-12-13 10:00:00"
                              << "hello bob " + picture;
        QTest::newRow("offline") << 1 << "From"
                                 << "bob (offline)"
                                 << "2026-12-13 10:01:00"
                                 << "stored /p60 hi";
        QTest::newRow("received") << 2 << "From"
                                  << "carol"
                                  << "2026-12-13 10:02:00"
                                  << "hello from carol";
        // The multi-user message that alice sent is a single grid row naming every member.
        QTest::newRow("multi-user") << 3 << "To"
                                    << "bob, carol, dave"
                                    << "2026-12-13 10:03:00"
                                    << "meet at " + picture + " \u21B5 noon";
    }

    // A count of 4 shows that the three per-member rows stored for the multi-user message collapse
    // into one grid row.
    void gridShowsOneReadableRowPerMessage() {
        QFETCH(int, row);
        QFETCH(QString, direction);
        QFETCH(QString, user);
        QFETCH(QString, time);
        QFETCH(QString, message);
        AliceHistory alice;
        const auto window = alice.window();
        QCOMPARE(window->grid()->model()->rowCount(), 4);
        QCOMPARE(cell(*window, row, HistoryWindow::DirectionColumn), direction);
        QCOMPARE(cell(*window, row, HistoryWindow::UserColumn), user);
        QCOMPARE(cell(*window, row, HistoryWindow::TimeColumn), time);
        QCOMPARE(cell(*window, row, HistoryWindow::MessageColumn), message);
    }

    // The message box's plain text has U+FFFC, which QTextEdit gives for an embedded image, and a
    // real newline where the grid shows an arrow.
    void selectedRowFillsTheFieldsBelowTheGrid_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("shown");
        // Sent rows use "To" and received rows "From". The label keeps the offline suffix, while
        // the user field drops it.
        QTest::newRow("sent") << 0 << "To bob"
                              << "bob"
                              << "hello bob \uFFFC";
        QTest::newRow("offline") << 1 << "From bob (offline)"
                                 << "bob"
                                 << "stored /p60 hi";
        QTest::newRow("multi-user") << 3 << "To bob, carol, dave"
                                    << "bob, carol, dave"
                                    << "meet at \uFFFC\nnoon";
    }

    void selectedRowFillsTheFieldsBelowTheGrid() {
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(QString, user);
        QFETCH(QString, shown);
        AliceHistory alice;
        const auto window = alice.window();
        // Only the selection changes here, so the fields must follow the selection itself, not a
        // click.
        window->grid()->selectRow(row);
        QCOMPARE(window->fromOrToLabel()->text(), label);
        QCOMPARE(window->userField()->text(), user);
        // The time field must match the grid's time cell for the same row.
        QCOMPARE(window->timeField()->text(), cell(*window, row, HistoryWindow::TimeColumn));
        QCOMPARE(window->messageBox()->toPlainText().trimmed(), shown);
    }

    // Shown for dave alone, the one matching row still names all three members, not just dave.
    void aMemberFindsTheMultiUserMessageWithAllMembers() {
        AliceHistory alice;
        const auto window = alice.window();
        window->showFor(QStringLiteral("dave"));
        QCOMPARE(window->grid()->model()->rowCount(), 1);
        QCOMPARE(cell(*window, 0, HistoryWindow::UserColumn), QStringLiteral("bob, carol, dave"));
    }

    // Simplified and Traditional Chinese expect different characters, so a window built with the
    // wrong table fails.
    void textsFollowTheLanguage_data() {
        QTest::addColumn<TranslationTable::Language>("language");
        QTest::addColumn<QString>("offlineUser");
        QTest::addColumn<QString>("received");
        QTest::addColumn<bool>("han");
        QTest::newRow("English") << TranslationTable::English << "bob (offline)"
                                 << "From" << false;
        QTest::newRow("Simplified Chinese") << TranslationTable::SimplifiedChinese << "bob (离线)"
                                            << "来自" << true;
        QTest::newRow("Traditional Chinese") << TranslationTable::TraditionalChinese << "bob (離線)"
                                             << "來自" << true;
    }

    void textsFollowTheLanguage() {
        QFETCH(TranslationTable::Language, language);
        QFETCH(QString, offlineUser);
        QFETCH(QString, received);
        QFETCH(bool, han);
        AliceHistory alice;
        // Building the window in the language is enough; the checks below run after the language
        // is back to English.
        const auto window = alice.window(language);
        QCOMPARE(cell(*window, 1, HistoryWindow::UserColumn), offlineUser);
        QCOMPARE(cell(*window, 1, HistoryWindow::DirectionColumn), received);
        // In English no Han character may appear anywhere in the window; in either Chinese at
        // least one must.
        const QStringList texts = shownTexts(*window);
        QCOMPARE(std::any_of(texts.begin(), texts.end(), hasHanCharacters), han);
    }

    // Reuses the language table, since the direction texts differ in width between languages.
    void directionAndTimeFitOnOneLine_data() { textsFollowTheLanguage_data(); }

    void directionAndTimeFitOnOneLine() {
        QFETCH(TranslationTable::Language, language);
        AliceHistory alice;
        const auto window = alice.window(language);
        QTableView* grid = window->grid();
        // With word wrap off, a direction or time that is too wide cannot spill onto a second
        // line.
        QVERIFY(!grid->wordWrap());
        const QFontMetrics metrics(grid->font());
        // A row height under two line spacings leaves room for one line of text but not two.
        QVERIFY(grid->rowHeight(0) < 2 * metrics.lineSpacing());
        // sizeHintForColumn is called through QAbstractItemView, where it is public; QTableView
        // declares its override protected.
        QAbstractItemView* view = grid;
        // The width the widest cell needs must not exceed the column's width, so nothing in these
        // columns is elided.
        for (const int column : {HistoryWindow::DirectionColumn, HistoryWindow::TimeColumn}) {
            QVERIFY2(view->sizeHintForColumn(column) <= grid->columnWidth(column),
                     qPrintable(QString::number(column)));
        }
        // The time column must be strictly wider than the bare time text, leaving room for the
        // cell's margins.
        QVERIFY(grid->columnWidth(HistoryWindow::TimeColumn) >
                metrics.horizontalAdvance(cell(*window, 0, HistoryWindow::TimeColumn)));
        // Row 3 holds a picture and a line break, and the height it needs must still fit in its
        // row.
        QVERIFY(view->sizeHintForRow(3) <= grid->rowHeight(3));
    }

    // Row 3 has an emoticon, so more than 20 strongly coloured pixels must appear. Row 2 is plain
    // text and must have none.
    void emoticonsArePaintedAsPictures() {
        AliceHistory alice;
        const auto window = alice.window();
        QVERIFY(colouredPixels(paintedMessageCell(*window, 3)) > 20);
        QCOMPARE(colouredPixels(paintedMessageCell(*window, 2)), 0);
    }

    // The current row starts at 0, which already holds "hello". The search therefore goes on past
    // it and stops at row 2. The next search finds nothing, shows one dialog, and returns the
    // current row to 0.
    void findGoesOnBehindTheCurrentMessage() {
        AliceHistory alice;
        const auto window = alice.window();
        window->findBox()->setText("hello");
        window->findNextClicked();  // the current row holds it already: the search goes on from there
        QCOMPARE(window->currentRow(), 2);
        window->findNextClicked();
        QCOMPARE(alice.prompter.texts.last(), QStringLiteral("No more results"));
        QCOMPARE(window->currentRow(), 0);

        // Only the multi-user message contains "meet", at grid row 3.
        window->findBox()->setText("meet");
        window->findNextClicked();
        QCOMPARE(window->currentRow(), 3);
        window->findNextClicked();  // the other members' rows of the same message are not found again
        // One dialog per failed search, two in all, proves the second "meet" search reported
        // nothing found instead of stopping on another row.
        QCOMPARE(alice.prompter.texts.size(), 2);
        QCOMPARE(window->currentRow(), 0);
    }

    // A row recorded in bob's own history shares the database; alice's window must neither list it
    // nor clear it.
    void userBoxAndClearKeepToTheOwnHistory() {
        AliceHistory alice;
        alice.history->recordMessage({0, "alice", "Alice", "bob", "Bob", "bob's own copy", "t"}, "bob");
        const auto window = alice.window();
        QStringList parties;
        for (int i = 0; i < window->userBox()->count(); ++i) parties << window->userBox()->itemText(i);
        // The first item selects all users, and each party appears once; dave is listed only
        // because of the multi-user message.
        QCOMPARE(parties, (QStringList{"(All Users)", "bob", "carol", "dave"}));

        window->showFor(QStringLiteral("carol"));
        // Two rows involve carol: her own message and the multi-user one.
        QCOMPARE(window->grid()->model()->rowCount(), 2);
        window->clearClicked();
        QCOMPARE(window->grid()->model()->rowCount(), 0);
        window->showFor(std::nullopt);
        // Three rows remain: the two with bob and the multi-user message, which now names only bob
        // and dave, because carol's member row was cleared.
        QCOMPARE(window->grid()->model()->rowCount(), 3);
        QCOMPARE(cell(*window, 2, HistoryWindow::UserColumn), QStringLiteral("bob, dave"));
        // bob's own row survives alice's clear.
        QCOMPARE(alice.history->rows("bob").size(), std::size_t(1));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot as a test.
// The moc include provides the Q_OBJECT code for a class declared in this .cpp file.
QTEST_MAIN(HistoryWindowTest)
#include "HistoryWindowTest.moc"
