#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "client/core/MessageHistory.h"

namespace kro::client {

enum class HistoryDirection { Received, Sent };

// One line of the history grid: a recorded message, or a multi-user message the user sent, whose
// stored rows (one per member) are gathered again.
struct HistoryEntry {
    std::vector<qint64> rowIds;  // oldest first
    HistoryDirection direction = HistoryDirection::Received;
    QStringList parties;  // the sender, or every receiver of a sent message
    QString sendTime;
    QString msg;
    bool offline = false;

    bool operator==(const HistoryEntry&) const = default;
};

// A piece of a message as one line of the grid shows it: a text, or an emoticon picture.
struct MessagePiece {
    QString text;
    std::optional<int> emoticon;

    bool operator==(const MessagePiece&) const = default;
};

// What the history grid lists: the recorder's rows as entries, and the one-line form of a message.
class HistoryListing {
public:
    // Codes "/p00" to "/p59" are pictures; "/p60" marks notice lines, which the history never shows.
    static constexpr int kEmoticons = 60;
    // Stands in for an emoticon picture in the plain text of a line.
    static constexpr QChar kPictureMark = QChar(0xFFFC);

    HistoryListing() = default;
    // The recorder's rows, oldest first, as entries; with a party, only the entries that name it.
    HistoryListing(const std::vector<HistoryRow>& rows, const QString& ownUserId,
                   const std::optional<QString>& party = std::nullopt);

    const std::vector<HistoryEntry>& entries() const { return m_entries; }
    // The entry that holds a stored row.
    std::optional<std::size_t> entryOf(qint64 rowId) const;

    static QString partyText(const HistoryEntry& entry);
    // The message on one line: line breaks become a visible mark, codes become pictures.
    static std::vector<MessagePiece> oneLinePieces(const QString& msg);
    // The same line as plain text, with kPictureMark where a picture stands.
    static QString oneLineText(const QString& msg);

private:
    std::vector<HistoryEntry> m_entries;
};

}  // namespace kro::client
