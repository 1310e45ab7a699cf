#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "client/core/MessageHistory.h"
#include "ui/Prompter.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class QTextEdit;

namespace kro::client {

// "Message History": the signed-in user's recorded messages, filtered by the other party, the
// selected one shown with its emoticons, with search and clearing.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(QWidget* parent, MessageHistory& history, Prompter& prompter, const QString& ownUserId);

    // Selects the party (when the box has it) and shows its messages.
    void showFor(const std::optional<QString>& party);

    QComboBox* userBox() const { return m_users; }
    QTableView* grid() const { return m_grid; }
    QTextEdit* messageBox() const { return m_message; }
    QLineEdit* findBox() const { return m_find; }
    int currentRow() const;

public Q_SLOTS:
    void applyFilter();
    void findNextClicked();
    void clearClicked();

private:
    std::optional<QString> chosenParty() const;
    void showCurrent();

    MessageHistory& m_history;
    Prompter& m_prompter;
    QString m_ownUserId;
    TranslationTable m_texts;
    QComboBox* m_users;
    QStandardItemModel* m_model;
    QTableView* m_grid;
    QLabel* m_fromOrTo;
    QTextEdit* m_message;
    QLineEdit* m_find;
    std::vector<HistoryRow> m_rows;
};

}  // namespace kro::client
