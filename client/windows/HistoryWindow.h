#pragma once

#include <QDialog>

#include <optional>

#include "client/core/HistoryListing.h"
#include "client/core/MessageHistory.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTextEdit;

namespace kro::client {

// "Message History": the signed-in user's recorded messages, filtered by the other party, the
// selected one shown with its emoticons, with search and clearing.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    enum Column { DirectionColumn, UserColumn, TimeColumn, MessageColumn, ColumnCount };

    HistoryWindow(QWidget* parent, MessageHistory& history, Prompter& prompter, const QString& ownUserId);

    // Selects the party (when the box has it) and shows its messages.
    void showFor(const std::optional<QString>& party);

    QComboBox* userBox() const { return m_users; }
    QTableView* grid() const { return m_grid; }
    QLabel* fromOrToLabel() const { return m_fromOrTo; }
    QLineEdit* userField() const { return m_userField; }
    QLineEdit* timeField() const { return m_timeField; }
    QTextEdit* messageBox() const { return m_message; }
    QLineEdit* findBox() const { return m_find; }
    int currentRow() const;

public Q_SLOTS:
    void applyFilter();
    void findNextClicked();
    void clearClicked();

private:
    void setUpGrid();
    void layOut();
    std::optional<QString> chosenParty() const;
    const HistoryEntry* currentEntry() const;
    QString partyTitle(const HistoryEntry& entry) const;
    QList<QStandardItem*> rowItems(const HistoryEntry& entry) const;
    void fitColumns();
    void showCurrent();

    MessageHistory& m_history;
    Prompter& m_prompter;
    QString m_ownUserId;
    TranslationTable m_texts;
    QComboBox* m_users;
    QStandardItemModel* m_model;
    QTableView* m_grid;
    QLineEdit* m_userField;
    QLineEdit* m_timeField;
    QLabel* m_fromOrTo;
    QTextEdit* m_message;
    QLineEdit* m_find;
    HistoryListing m_listing;
};

}  // namespace kro::client
