/*
 * Shows the signed-in user's message history as a dialog: a party filter, a grid of direction,
 * party, time and message, and the selected message's details below. applyFilter rebuilds
 * m_listing from all of the user's rows for the chosen party and refills the model in listing
 * order, so model row i is m_listing.entries()[i]; currentEntry depends on that match. A change of
 * current row fills the detail fields through showCurrent. Find asks the history for the next
 * match and maps it back to a listing row, and clear removes the chosen party's rows after a
 * confirmation, then rebuilds the grid.
 */
#include "client/windows/HistoryWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "client/windows/HistoryMessageDelegate.h"
#include "client/windows/RichTextCodec.h"

namespace kro::client {
namespace {

// The grid shows a message's first characters, as many as a message may hold.
constexpr int kMsgTxtLength = 1024;
// A party title longer than this many average characters is cut in the grid; its tooltip has it all.
constexpr int kUserColumnChars = 20;
// Room above and below a line of the grid.
constexpr int kRowPadding = 6;
// A send time as stored: the time field is made wide enough for it.
const QString kTimeSample = QStringLiteral("0000-00-00 00:00:00");

QStandardItem* textItem(const QString& text) {
    auto* item = new QStandardItem(text);
    // The tooltip keeps the whole text when the column cuts it.
    item->setToolTip(text);
    return item;
}

}  // namespace

HistoryWindow::HistoryWindow(QWidget* parent, MessageHistory& history, Prompter& prompter,
                             const QString& ownUserId)
    : QDialog(parent),
      m_history(history),
      m_prompter(prompter),
      m_ownUserId(ownUserId),
      m_texts(QStringLiteral(":/lang/ClientHisMsgFrm.tsv")),
      m_users(new QComboBox),
      m_model(new QStandardItemModel(0, ColumnCount, this)),
      m_grid(new QTableView),
      m_userField(new QLineEdit),
      m_timeField(new QLineEdit),
      m_fromOrTo(new QLabel),
      m_message(new QTextEdit),
      m_find(new QLineEdit) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    // The grid is set up before layOut, which places it; widgets created here without a parent get
    // one through the layouts.
    setUpGrid();
    m_userField->setReadOnly(true);
    m_timeField->setReadOnly(true);
    m_fromOrTo->setWordWrap(true);  // a long member list must not widen the window
    // The time field's width fits the stored time format plus three average characters of slack.
    m_timeField->setMinimumWidth(m_timeField->fontMetrics().horizontalAdvance(kTimeSample) +
                                 m_timeField->fontMetrics().averageCharWidth() * 3);
    m_message->setReadOnly(true);
    m_message->setMaximumHeight(90);

    // The "all" entry is index 0, which chosenParty treats as no filter.
    m_users->addItem(m_texts(QStringLiteral("s_all")));
    m_users->addItems(m_history.parties(ownUserId));
    // activated fires only on a user's choice, not on setCurrentIndex, so showFor calls
    // applyFilter itself.
    connect(m_users, &QComboBox::activated, this, &HistoryWindow::applyFilter);
    layOut();
}

void HistoryWindow::setUpGrid() {
    // The customary face for Simplified Chinese; the desktop's own font stands in where it is missing.
    if (m_texts.language() == TranslationTable::SimplifiedChinese) {
        QFont font = m_grid->font();
        font.setFamilies({QStringLiteral("宋体"), font.family()});
        font.setPointSize(9);
        m_grid->setFont(font);
    }
    m_model->setHorizontalHeaderLabels({m_texts(QStringLiteral("s_direction")),
                                        m_texts(QStringLiteral("s_user")), m_texts(QStringLiteral("s_time")),
                                        m_texts(QStringLiteral("s_msg"))});
    m_grid->setModel(m_model);
    m_grid->setItemDelegateForColumn(MessageColumn, new HistoryMessageDelegate(m_grid));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: a font 16 high gives rows 22 high.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + kRowPadding);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    fitColumns();
    // The selection model exists only once the model is set, so this connection has to come after
    // setModel.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::showCurrent);
}

void HistoryWindow::layOut() {
    auto* find = new QPushButton(m_texts(QStringLiteral("s_findnext")));
    auto* clear = new QPushButton(m_texts(QStringLiteral("s_clearbtn")));
    connect(find, &QPushButton::clicked, this, &HistoryWindow::findNextClicked);
    connect(m_find, &QLineEdit::returnPressed, this, &HistoryWindow::findNextClicked);
    connect(clear, &QPushButton::clicked, this, &HistoryWindow::clearClicked);
    auto* tools = new QHBoxLayout;
    tools->addWidget(m_users, 1);
    tools->addWidget(m_find, 1);
    tools->addWidget(find);
    tools->addWidget(clear);

    auto* userLabel = new QLabel(m_texts(QStringLiteral("s_userfield")));
    auto* timeLabel = new QLabel(m_texts(QStringLiteral("s_timefield")));
    userLabel->setBuddy(m_userField);
    timeLabel->setBuddy(m_timeField);
    auto* fields = new QHBoxLayout;
    fields->addWidget(userLabel);
    fields->addWidget(m_userField, 1);
    fields->addWidget(timeLabel);
    fields->addWidget(m_timeField);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_grid, 1);
    layout->addLayout(fields);
    layout->addWidget(m_fromOrTo);
    layout->addWidget(m_message);
    const QSize preferred(780, 520);
    // The window is capped at 90% of the screen's free area: on 800x600 the preferred 780x520
    // becomes 720x520.
    resize(screen() ? preferred.boundedTo(screen()->availableGeometry().size() * 0.9) : preferred);
}

std::optional<QString> HistoryWindow::chosenParty() const {
    // Index 0, the "all" entry, and -1, no entry, both mean no filter.
    if (m_users->currentIndex() <= 0) return std::nullopt;
    return m_users->currentText();
}

void HistoryWindow::showFor(const std::optional<QString>& party) {
    // An unknown party gives -1, which leaves the current filter entry as it was; no party selects
    // "all".
    const int index = party ? m_users->findText(*party, Qt::MatchExactly) : 0;
    if (index >= 0) m_users->setCurrentIndex(index);
    applyFilter();
}

// All the user's rows are read even for one party, so that its multi-user messages show every member.
void HistoryWindow::applyFilter() {
    m_listing = HistoryListing(m_history.rows(m_ownUserId), m_ownUserId, chosenParty());
    // Emptying the model leaves no current row, so showCurrent empties the details; selecting row
    // 0 then fills them through currentRowChanged.
    m_model->setRowCount(0);
    for (const HistoryEntry& entry : m_listing.entries()) m_model->appendRow(rowItems(entry));
    fitColumns();
    showCurrent();
    if (!m_listing.entries().empty()) m_grid->selectRow(0);
}

QString HistoryWindow::partyTitle(const HistoryEntry& entry) const {
    const QString parties = HistoryListing::partyText(entry);
    return entry.offline ? parties + QLatin1Char(' ') + m_texts(QStringLiteral("s_offline")) : parties;
}

QList<QStandardItem*> HistoryWindow::rowItems(const HistoryEntry& entry) const {
    const bool sent = entry.direction == HistoryDirection::Sent;
    // Both the grid and the details show at most the first 1024 characters. The item's display
    // text is the one-line form, while the delegate paints from the role value.
    const QString msgTxt = entry.msg.left(kMsgTxtLength);
    auto* message = new QStandardItem(HistoryListing::oneLineText(msgTxt));
    message->setData(msgTxt, HistoryMessageDelegate::kMessageRole);
    return {textItem(m_texts(sent ? QStringLiteral("s_to") : QStringLiteral("s_from"))),
            textItem(partyTitle(entry)), textItem(entry.sendTime), message};
}

// Direction and time always fit on one line; a long list of members is cut and kept in the tooltip.
void HistoryWindow::fitColumns() {
    m_grid->resizeColumnToContents(DirectionColumn);
    m_grid->resizeColumnToContents(TimeColumn);
    m_grid->resizeColumnToContents(UserColumn);
    // The party column is capped at the larger of its header hint and 20 average characters. At 7
    // pixels per character, a 300-pixel column shrinks to 140, and a 90-pixel column stays 90.
    const int userMost = std::max(m_grid->horizontalHeader()->sectionSizeHint(UserColumn),
                                  m_grid->fontMetrics().averageCharWidth() * kUserColumnChars);
    m_grid->setColumnWidth(UserColumn, std::min(m_grid->columnWidth(UserColumn), userMost));
}

int HistoryWindow::currentRow() const {
    return m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
}

const HistoryEntry* HistoryWindow::currentEntry() const {
    const int row = currentRow();
    // A missing current index gives -1 and finds no entry.
    if (row < 0 || row >= static_cast<int>(m_listing.entries().size())) return nullptr;
    return &m_listing.entries()[static_cast<std::size_t>(row)];
}

// The selected message as it was, emoticons as pictures; nothing in it is read as markup.
void HistoryWindow::showCurrent() {
    m_message->clear();
    const HistoryEntry* entry = currentEntry();
    if (!entry) {
        m_fromOrTo->clear();
        m_userField->clear();
        m_timeField->clear();
        return;
    }
    const bool sent = entry->direction == HistoryDirection::Sent;
    m_fromOrTo->setText(
        m_texts(sent ? QStringLiteral("s_touser") : QStringLiteral("s_fromuser")).arg(partyTitle(*entry)));
    m_userField->setText(HistoryListing::partyText(*entry));
    // With the cursor at the start, a long party list shows its beginning rather than its end.
    m_userField->setCursorPosition(0);
    m_timeField->setText(entry->sendTime);
    QTextCharFormat font;
    font.setFontFamilies({QStringLiteral("Arial")});
    font.setFontPointSize(8);
    // Kept as its writer wrote it: nothing to decipher here, and the notice icon stays text.
    RichTextCodec::showText(*m_message->document(), entry->msg.left(kMsgTxtLength), font, false);
}

void HistoryWindow::findNextClicked() {
    const QString words = m_find->text();
    if (words.isEmpty()) return;
    const HistoryEntry* current = currentEntry();
    // When the current message holds the words, the search resumes after its last row id;
    // otherwise it starts from 0, the beginning.
    const qint64 after = current && current->msg.contains(words) ? current->rowIds.back() : 0;
    const auto found = m_history.findNext(m_ownUserId, chosenParty(), words, after);
    // A match that the current listing does not hold counts as not found.
    const auto entry = found ? m_listing.entryOf(*found) : std::nullopt;
    if (!entry) {
        m_prompter.information(this, m_texts(QStringLiteral("s_find")));
        // After the notice, the search starts over from the first row.
        if (!m_listing.entries().empty()) m_grid->selectRow(0);
        return;
    }
    m_grid->selectRow(static_cast<int>(*entry));
}

void HistoryWindow::clearClicked() {
    // Nothing is removed unless the user confirms; with the "all" entry chosen, every party's
    // history is cleared.
    if (!m_prompter.question(this, m_texts(QStringLiteral("s_clear")))) return;
    m_history.clear(m_ownUserId, chosenParty());
    applyFilter();
}

}  // namespace kro::client
