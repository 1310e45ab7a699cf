#include "client/windows/HistoryWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "client/windows/RichTextCodec.h"

namespace kro::client {
namespace {

// The other party as the grid shows it: the sender, or ">>" and the receiver for the own messages.
QString partyTitle(const HistoryRow& row, const QString& ownUserId) {
    const bool sentByMe = row.senderId.compare(ownUserId, Qt::CaseInsensitive) == 0;
    QString title = sentByMe ? QStringLiteral(">>") + row.receiverId : row.senderId;
    if (row.offline) title += QStringLiteral("(离线)");
    return title.left(20);
}

}  // namespace

HistoryWindow::HistoryWindow(QWidget* parent, MessageHistory& history, Prompter& prompter, const QString& ownUserId)
    : QDialog(parent),
      m_history(history),
      m_prompter(prompter),
      m_ownUserId(ownUserId),
      m_texts(QStringLiteral(":/lang/ClientHisMsgFrm.tsv")),
      m_users(new QComboBox),
      m_model(new QStandardItemModel(0, 3, this)),
      m_grid(new QTableView),
      m_fromOrTo(new QLabel),
      m_message(new QTextEdit),
      m_find(new QLineEdit) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    m_model->setHorizontalHeaderLabels(
        {m_texts(QStringLiteral("s_user")), m_texts(QStringLiteral("s_time")), m_texts(QStringLiteral("s_msg"))});
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, 100);
    m_grid->setColumnWidth(1, 130);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_message->setReadOnly(true);
    m_message->setMaximumHeight(90);

    m_users->addItem(m_texts(QStringLiteral("s_all")));
    m_users->addItems(m_history.parties(ownUserId));
    connect(m_users, &QComboBox::activated, this, &HistoryWindow::applyFilter);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &HistoryWindow::showCurrent);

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
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_fromOrTo);
    layout->addWidget(m_message);
    resize(720, 480);
}

std::optional<QString> HistoryWindow::chosenParty() const {
    if (m_users->currentIndex() <= 0) return std::nullopt;
    return m_users->currentText();
}

void HistoryWindow::showFor(const std::optional<QString>& party) {
    const int index = party ? m_users->findText(*party, Qt::MatchExactly) : 0;
    if (index >= 0) m_users->setCurrentIndex(index);
    applyFilter();
}

void HistoryWindow::applyFilter() {
    m_rows = m_history.rows(m_ownUserId, chosenParty());
    m_model->setRowCount(0);
    for (const HistoryRow& row : m_rows) {
        m_model->appendRow({new QStandardItem(partyTitle(row, m_ownUserId)), new QStandardItem(row.sendTime),
                            new QStandardItem(row.msg.left(1024))});
    }
    m_message->clear();
    if (!m_rows.empty()) m_grid->selectRow(0);
}

int HistoryWindow::currentRow() const { return m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1; }

// The selected message as it was, emoticons as pictures; nothing in it is read as markup.
void HistoryWindow::showCurrent() {
    m_message->clear();
    const int row = currentRow();
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const HistoryRow& message = m_rows[static_cast<std::size_t>(row)];
    const bool sentByMe = message.senderId.compare(m_ownUserId, Qt::CaseInsensitive) == 0;
    m_fromOrTo->setText(sentByMe ? QStringLiteral("TO") : QStringLiteral("FROM"));
    QTextCharFormat font;
    font.setFontFamilies({QStringLiteral("Arial")});
    font.setFontPointSize(8);
    // Kept as its writer wrote it: nothing to decipher here, and the notice icon stays text.
    RichTextCodec::showText(*m_message->document(), message.msg, font, false);
}

void HistoryWindow::findNextClicked() {
    const QString words = m_find->text();
    if (words.isEmpty()) return;
    const int row = currentRow();
    const bool inCurrent = row >= 0 && m_rows[static_cast<std::size_t>(row)].msg.contains(words);
    const qint64 after = inCurrent ? m_rows[static_cast<std::size_t>(row)].id : 0;
    const auto found = m_history.findNext(m_ownUserId, chosenParty(), words, after);
    if (!found) {
        m_prompter.information(this, m_texts(QStringLiteral("s_find")));
        if (!m_rows.empty()) m_grid->selectRow(0);
        return;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == *found) m_grid->selectRow(static_cast<int>(i));
    }
}

void HistoryWindow::clearClicked() {
    if (!m_prompter.question(this, m_texts(QStringLiteral("s_clear")))) return;
    m_history.clear(m_ownUserId, chosenParty());
    applyFilter();
}

}  // namespace kro::client
