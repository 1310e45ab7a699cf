/*
 * Keeps one row per connection, in the order the connections were added, and shows five text
 * columns from each. add, update and remove take rows as the session observer reports them; update
 * and remove find a row by connection id and ignore ids that are not shown. Each change sits
 * inside the matching Qt model notifications so that attached views stay in step.
 */
#include "server/gui/ActiveUsersModel.h"

namespace kro::server {

ActiveUsersModel::ActiveUsersModel(const TranslationTable& texts, QObject* parent)
    : QAbstractTableModel(parent), m_texts(texts) {}

int ActiveUsersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ActiveUsersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ActiveUsersModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // at() throws for a row outside the vector instead of reading past it.
    const ConnectionRow& row = m_rows.at(static_cast<std::size_t>(index.row()));
    switch (index.column()) {
        case UserName:
            return QString::fromStdString(row.userId);
        case Department:
            return QString::fromStdString(row.deptName);
        case ClientIp:
            return QString::fromStdString(row.peerIp);
        case ClientPort:
            return QString::number(row.peerPort);
        case LoggedOn:
            return QString::fromStdString(row.signInTime);
        default:
            return {};
    }
}

QVariant ActiveUsersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // Keys follow the Column enum order, so section 0 shows the text for s_username.
    static const char* const kKeys[] = {"s_username", "s_dept", "s_IP", "s_Port", "s_signintime"};
    return m_texts.text(QString::fromLatin1(kKeys[section]));
}

// A linear search, so update and remove each take one pass over the rows.
int ActiveUsersModel::find(std::uint64_t connectionId) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].connectionId == connectionId) return static_cast<int>(i);
    }
    return -1;
}

void ActiveUsersModel::add(const ConnectionRow& row) {
    const int at = static_cast<int>(m_rows.size());
    // A new connection always becomes the last row.
    beginInsertRows({}, at, at);
    m_rows.push_back(row);
    endInsertRows();
}

void ActiveUsersModel::update(const ConnectionRow& row) {
    const int at = find(row.connectionId);
    if (at < 0) return;
    m_rows[static_cast<std::size_t>(at)] = row;
    Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

void ActiveUsersModel::remove(quint64 connectionId) {
    const int at = find(connectionId);
    if (at < 0) return;
    beginRemoveRows({}, at, at);
    m_rows.erase(m_rows.begin() + at);
    endRemoveRows();
}

void ActiveUsersModel::clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

}  // namespace kro::server
