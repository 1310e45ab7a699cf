/*
 * Turns the recorder's stored history rows into grid entries and renders a message as a single
 * line. The constructor walks the rows oldest first. It folds back-to-back rows of one group send
 * into a single entry, whose parties list every receiver, and then, when a party is given, keeps
 * only the entries naming it. entryOf maps a stored row id back to the index of its entry.
 * oneLinePieces swaps line breaks for a visible mark and splits the text into plain runs and
 * "/pNN" emoticon codes; oneLineText flattens those pieces using kPictureMark.
 */
#include "client/core/HistoryListing.h"

#include <algorithm>
#include <utility>

namespace kro::client {
namespace {

// Where a message had a line break; the grid keeps every message on one line.
const QString kLineBreakMark = QStringLiteral(" \u21B5 ");

// Ids compare without case, so "Bob" and "bob" count as the same sender.
bool sentBy(const HistoryRow& row, const QString& ownUserId) {
    return row.senderId.compare(ownUserId, Qt::CaseInsensitive) == 0;
}

// A multi-user message the user sent is stored as one row per member, each with a blank receiver name.
bool isSentToGroup(const HistoryRow& row, const QString& ownUserId) {
    return sentBy(row, ownUserId) && row.receiverName == QStringLiteral(" ");
}

// The rows of one send were written together, so they follow each other; a member named twice
// means the same text was sent again.
bool continuesGroup(const HistoryEntry& group, const HistoryRow& row) {
    return row.msg == group.msg && row.sendTime == group.sendTime && row.offline == group.offline &&
           !group.parties.contains(row.receiverId, Qt::CaseInsensitive);
}

HistoryEntry singleEntry(const HistoryRow& row, const QString& ownUserId) {
    const bool sent = sentBy(row, ownUserId);
    return {{row.id},
            sent ? HistoryDirection::Sent : HistoryDirection::Received,
            {sent ? row.receiverId : row.senderId},
            row.sendTime,
            row.msg,
            row.offline};
}

// The emoticon whose code starts at `at`, if any.
std::optional<int> emoticonAt(const QString& text, qsizetype at) {
    // The caller has already matched "/p", so this checks only that two digits follow within the
    // text: "/p7" at the end, or "/pxy", gives no emoticon and stays as text.
    if (at + 4 > text.size() || !text[at + 2].isDigit() || !text[at + 3].isDigit()) return std::nullopt;
    const int index = text.mid(at + 2, 2).toInt();
    // "/p60" parses to 60, which is not below kEmoticons, so it is kept as plain text.
    return index < HistoryListing::kEmoticons ? std::optional<int>(index) : std::nullopt;
}

QString withLineBreakMarks(const QString& msg) {
    QString line = msg;
    // CRLF is replaced first so that a Windows break yields one mark rather than two; a lone CR is
    // handled next.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    line.replace(QLatin1Char('\n'), kLineBreakMark);
    return line;
}

}  // namespace

HistoryListing::HistoryListing(const std::vector<HistoryRow>& rows, const QString& ownUserId,
                               const std::optional<QString>& party) {
    // True only when the previous row was a group send, so a group send interrupted by any other
    // row starts a new entry; back() is only reached after at least one entry exists.
    bool lastJoinsGroups = false;
    for (const HistoryRow& row : rows) {
        const bool toGroup = isSentToGroup(row, ownUserId);
        if (toGroup && lastJoinsGroups && continuesGroup(m_entries.back(), row)) {
            m_entries.back().rowIds.push_back(row.id);
            m_entries.back().parties << row.receiverId;
        } else {
            m_entries.push_back(singleEntry(row, ownUserId));
        }
        lastJoinsGroups = toGroup;
    }
    // QStringList::contains compares case-sensitively here, so the party "bob" does not keep an
    // entry naming "Bob".
    if (party) {
        std::erase_if(m_entries, [&](const HistoryEntry& entry) { return !entry.parties.contains(*party); });
    }
}

std::optional<std::size_t> HistoryListing::entryOf(qint64 rowId) const {
    // Linear scan over every entry's row ids; the first entry holding the id wins.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [rowId](const HistoryEntry& entry) {
        return std::find(entry.rowIds.begin(), entry.rowIds.end(), rowId) != entry.rowIds.end();
    });
    if (found == m_entries.end()) return std::nullopt;
    return static_cast<std::size_t>(found - m_entries.begin());
}

QString HistoryListing::partyText(const HistoryEntry& entry) {
    return entry.parties.join(QStringLiteral(", "));
}

std::vector<MessagePiece> HistoryListing::oneLinePieces(const QString& msg) {
    const QString line = withLineBreakMarks(msg);
    std::vector<MessagePiece> pieces;
    QString text;
    qsizetype at = 0;
    while (at < line.size()) {
        // For example, "hi/p05!" yields the pieces "hi", emoticon 5 and "!".
        const auto emoticon = QStringView(line).mid(at, 2) == u"/p" ? emoticonAt(line, at) : std::nullopt;
        if (!emoticon) {
            text += line[at++];
            continue;
        }
        // std::exchange both moves the collected text into the piece and empties it for the next
        // run.
        if (!text.isEmpty()) pieces.push_back({std::exchange(text, QString()), std::nullopt});
        pieces.push_back({QString(), emoticon});
        at += 4;
    }
    if (!text.isEmpty()) pieces.push_back({text, std::nullopt});
    return pieces;
}

QString HistoryListing::oneLineText(const QString& msg) {
    QString text;
    for (const MessagePiece& piece : oneLinePieces(msg))
        text += piece.emoticon ? QString(kPictureMark) : piece.text;
    return text;
}

}  // namespace kro::client
