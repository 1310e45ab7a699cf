/*
 * Stores and queries the chat history in T_MSGREC, inside a LocalStore's database, always limited
 * to one recorder id and optionally to one party. scope builds the WHERE clause and bindScope
 * binds its values in the same order, so each query binds the scope values before its own. A group
 * message the recorder sent becomes one row per member, each with a single-space receiver name,
 * which HistoryListing later regroups; a received group message becomes one row. Failed statements
 * are not reported to callers.
 */
#include "client/core/MessageHistory.h"

#include <QSqlQuery>
#include <QVariant>

#include "client/core/LocalStore.h"

namespace kro::client {
namespace {

// The recorder's rows, optionally those with one party; the clause takes 1 or 3 values.
QString scope(const std::optional<QString>& party) {
    // Party rows match on either side of the message, with exact SQL equality, so the clause takes
    // three placeholders.
    return party ? QStringLiteral("RECORDERID = ? AND (SENDERID = ? OR RECEIVERID = ?)") : QStringLiteral("RECORDERID = ?");
}

// The bind order must follow scope's placeholders: the recorder first, then the party twice.
void bindScope(QSqlQuery& query, const QString& recorderId, const std::optional<QString>& party) {
    query.addBindValue(recorderId);
    if (party) {
        query.addBindValue(*party);
        query.addBindValue(*party);
    }
}

}  // namespace

// These indexes speed up the party-filtered queries; IF NOT EXISTS makes repeating them on each
// construction harmless, and their results are not checked.
MessageHistory::MessageHistory(LocalStore& store) : m_store(store) {
    QSqlQuery index(m_store.database());
    index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_msgrec_sender ON T_MSGREC (RECORDERID, SENDERID)"));
    index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_msgrec_receiver ON T_MSGREC (RECORDERID, RECEIVERID)"));
}

void MessageHistory::recordMessage(const HistoryRow& row, const QString& recorderId) {
    QSqlQuery insert(m_store.database());
    insert.prepare(QStringLiteral("INSERT INTO T_MSGREC (SENDERID, SENDERNAME, RECEIVERID, RECEIVERNAME, MSG, "
                                  "RECORDERID, SENDTIME, OFFLINE) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Values are bound in the column order of the INSERT; offline is stored as 1 or 0.
    for (const QVariant& value : {QVariant(row.senderId), QVariant(row.senderName), QVariant(row.receiverId),
                                  QVariant(row.receiverName), QVariant(row.msg), QVariant(recorderId),
                                  QVariant(row.sendTime), QVariant(row.offline ? 1 : 0)}) {
        insert.addBindValue(value);
    }
    insert.exec();
}

void MessageHistory::recordMultiMessage(const QString& senderId, const QString& senderName, const QStringList& members,
                                        const QString& msg, const QString& recorderId, const QString& recorderName,
                                        const QString& sendTime, bool offline) {
    // When someone else sent the message, the recorder is its only receiver here: one row is
    // written and members is not used.
    if (senderId.compare(recorderId, Qt::CaseInsensitive) != 0) {
        recordMessage({0, senderId, senderName, recorderId, recorderName, msg, sendTime, offline}, recorderId);
        return;
    }
    QSqlDatabase db = m_store.database();
    // One transaction writes every member row together, so the rows follow each other in ID order,
    // as the regrouping in HistoryListing expects.
    db.transaction();
    for (const QString& member : members) {
        recordMessage({0, senderId, senderName, member, QStringLiteral(" "), msg, sendTime, offline}, recorderId);
    }
    db.commit();
}

QStringList MessageHistory::parties(const QString& recorderId) {
    QSqlQuery select(m_store.database());
    // UNION removes exact duplicates only; ids that differ only in case both stay.
    select.prepare(QStringLiteral("SELECT SENDERID FROM T_MSGREC WHERE RECORDERID = ? UNION "
                                  "SELECT RECEIVERID FROM T_MSGREC WHERE RECORDERID = ?"));
    select.addBindValue(recorderId);
    select.addBindValue(recorderId);
    QStringList parties;
    if (select.exec()) {
        while (select.next()) {
            const QString party = select.value(0).toString();
            // Drops the recorder itself in any case, and blank ids such as the single space.
            if (party.compare(recorderId, Qt::CaseInsensitive) != 0 && !party.trimmed().isEmpty()) parties << party;
        }
    }
    return parties;
}

std::vector<HistoryRow> MessageHistory::rows(const QString& recorderId, const std::optional<QString>& party) {
    QSqlQuery select(m_store.database());
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT ID, SENDERID, SENDERNAME, RECEIVERID, RECEIVERNAME, MSG, SENDTIME, OFFLINE "
                                  "FROM T_MSGREC WHERE %1 ORDER BY ID")
                       .arg(scope(party)));
    bindScope(select, recorderId, party);
    std::vector<HistoryRow> rows;
    if (!select.exec()) return rows;
    while (select.next()) {
        rows.push_back({select.value(0).toLongLong(), select.value(1).toString(), select.value(2).toString(),
                        select.value(3).toString(), select.value(4).toString(), select.value(5).toString(),
                        select.value(6).toString(), select.value(7).toInt() != 0});
    }
    return rows;
}

std::optional<qint64> MessageHistory::findNext(const QString& recorderId, const std::optional<QString>& party,
                                               const QString& words, qint64 after) {
    QSqlQuery select(m_store.database());
    // INSTR compares exactly, as the search must: case-sensitive, no wildcards from the user's text.
    select.prepare(QStringLiteral("SELECT ID FROM T_MSGREC WHERE %1 AND ID > ? AND INSTR(CAST(MSG AS TEXT), ?) > 0 "
                                  "ORDER BY ID LIMIT 1")
                       .arg(scope(party)));
    bindScope(select, recorderId, party);
    // after and words are bound after the scope values, matching the placeholder order. With after
    // = 0 the first match is found; passing the last found id moves on to the next.
    select.addBindValue(after);
    select.addBindValue(words);
    // nullopt covers both no match and a failed query.
    if (select.exec() && select.next()) return select.value(0).toLongLong();
    return std::nullopt;
}

void MessageHistory::clear(const QString& recorderId, const std::optional<QString>& party) {
    QSqlQuery remove(m_store.database());
    // Without a party, every row of the recorder is deleted.
    remove.prepare(QStringLiteral("DELETE FROM T_MSGREC WHERE %1").arg(scope(party)));
    bindScope(remove, recorderId, party);
    remove.exec();
}

}  // namespace kro::client
