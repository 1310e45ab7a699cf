#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace kro::client {

// Draws a history message on one line of the grid, its emoticons as pictures, cut with an
// ellipsis where the column ends. The message comes from the index's kMessageRole.
class HistoryMessageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMessageRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap picture(int emoticon, int size, qreal pixelRatio) const;

    mutable QHash<QString, QPixmap> m_pictures;
};

}  // namespace kro::client
