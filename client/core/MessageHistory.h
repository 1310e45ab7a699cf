#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kro::client {

class LocalStore;

// One recorded message (T_MSGREC): the text as its writer wrote it (with emoticon codes, never
// enciphered), for the user who recorded it.
struct HistoryRow {
    qint64 id = 0;
    QString senderId;
    QString senderName;
    QString receiverId;
    QString receiverName;
    QString msg;
    QString sendTime;
    bool offline = false;
};

// The message history of the local store. Every query is limited to the recording user.
class MessageHistory {
public:
    explicit MessageHistory(LocalStore& store);

    void recordMessage(const HistoryRow& row, const QString& recorderId);
    // Sent by the recorder: one row per member with a blank receiver name; received: one row
    // with the recorder as receiver.
    void recordMultiMessage(const QString& senderId, const QString& senderName, const QStringList& members,
                            const QString& msg, const QString& recorderId, const QString& recorderName,
                            const QString& sendTime, bool offline);

    // The other parties of the recorder's history, never the recorder.
    QStringList parties(const QString& recorderId);
    // The recorder's rows, all or those with one party, oldest first.
    std::vector<HistoryRow> rows(const QString& recorderId, const std::optional<QString>& party = std::nullopt);
    // The next row after `after` (or the first) whose text holds the words, case-sensitive.
    std::optional<qint64> findNext(const QString& recorderId, const std::optional<QString>& party, const QString& words,
                                   qint64 after);
    void clear(const QString& recorderId, const std::optional<QString>& party = std::nullopt);

private:
    LocalStore& m_store;
};

}  // namespace kro::client
