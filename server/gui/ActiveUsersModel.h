#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "server/core/SessionObserver.h"
#include "ui/TranslationTable.h"

namespace kro::server {

// The rows of the Active Users view: one per connection, as the core reports them.
class ActiveUsersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { UserName, Department, ClientIp, ClientPort, LoggedOn, ColumnCount };

    explicit ActiveUsersModel(const TranslationTable& texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void add(const ConnectionRow& row);
    void update(const ConnectionRow& row);
    void remove(quint64 connectionId);
    void clear();
    // The connection shown in a row of this model.
    std::uint64_t connectionAt(int row) const { return m_rows.at(static_cast<std::size_t>(row)).connectionId; }

private:
    int find(std::uint64_t connectionId) const;

    const TranslationTable& m_texts;
    std::vector<ConnectionRow> m_rows;
};

}  // namespace kro::server
