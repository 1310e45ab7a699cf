/*
 * Paints the message column of the history grid. The message comes from kMessageRole and is split
 * by HistoryListing::oneLinePieces into text pieces and emoticon pieces. paint and sizeHint both
 * measure the pieces with pieceWidth, so the size hint matches what paint lays out, and emoticons
 * are square, as high as a line of text. Pictures are cached by emoticon and pixel size, so they
 * are loaded again only for a new density.
 */
#include "client/windows/HistoryMessageDelegate.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>

#include <cmath>

#include "client/core/HistoryListing.h"
#include "client/windows/RichTextCodec.h"

namespace kro::client {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

// The margin a plain text cell keeps on each side, so the message lines up with the other columns.
int textMargin(const QStyleOptionViewItem& option) {
    return styleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

// A picture as high as the text keeps the row to one line of text.
int pictureSize(const QFontMetrics& metrics) {
    return metrics.height();
}

int pieceWidth(const MessagePiece& piece, const QFontMetrics& metrics, int pictureSide) {
    return piece.emoticon ? pictureSide : metrics.horizontalAdvance(piece.text);
}

}  // namespace

void HistoryMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Without its text, the style still draws the background, selection and focus, and the message
    // is then drawn piece by piece on top.
    item.text.clear();
    QStyle* style = styleOf(option);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
    const int margin = textMargin(item);
    const QRect area = item.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(item.font);
    const int side = pictureSize(metrics);
    const bool selected = item.state.testFlag(QStyle::State_Selected);

    painter->save();
    painter->setClipRect(area);
    painter->setFont(item.font);
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    int x = area.left();
    for (const MessagePiece& piece : HistoryListing::oneLinePieces(index.data(kMessageRole).toString())) {
        const int width = pieceWidth(piece, metrics, side);
        // Room runs up to the area's right edge inclusive: for an area from x 10 to 109 with x at
        // 90, room is 20.
        const int room = area.right() + 1 - x;
        const QRect cell(x, area.top(), room, area.height());
        // The first piece that does not fit ends the row: text is elided to the remaining room,
        // and an emoticon becomes an ellipsis.
        if (width > room) {
            const QString cut =
                piece.emoticon ? kEllipsis : metrics.elidedText(piece.text, Qt::ElideRight, room);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, cut);
            break;
        }
        if (piece.emoticon) {
            // The picture is centred vertically: an area 22 high with a side of 16 puts its top 3
            // pixels down.
            const QPoint corner(x, area.top() + (area.height() - side) / 2);
            painter->drawPixmap(corner,
                                picture(*piece.emoticon, side, painter->device()->devicePixelRatioF()));
        } else {
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, piece.text);
        }
        x += width;
    }
    painter->restore();
}

QSize HistoryMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QFontMetrics metrics(item.font);
    const int side = pictureSize(metrics);
    int width = 2 * textMargin(item);
    for (const MessagePiece& piece : HistoryListing::oneLinePieces(index.data(kMessageRole).toString())) {
        width += pieceWidth(piece, metrics, side);
    }
    // The width covers both margins and every piece, and the row is at least as high as a picture
    // plus 2.
    return {width, std::max(QStyledItemDelegate::sizeHint(option, index).height(), side + 2)};
}

// Drawn from the picture's own vector data at the screen's pixel density, so a scaled desktop
// shows it sharp.
QPixmap HistoryMessageDelegate::picture(int emoticon, int size, qreal pixelRatio) const {
    // The cache key uses device pixels, so size 16 at ratio 1.25 gives 20 and the key "3/20" for
    // emoticon 3. The same emoticon at another density gets its own entry.
    const int pixels = static_cast<int>(std::lround(size * pixelRatio));
    const QString key = QStringLiteral("%1/%2").arg(emoticon).arg(pixels);
    const auto cached = m_pictures.constFind(key);
    if (cached != m_pictures.constEnd()) return *cached;
    QImageReader reader(RichTextCodec::emoticonResource(emoticon));
    reader.setScaledSize(QSize(pixels, pixels));
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    // With the ratio set, the pixmap paints at its logical size, side, while keeping its full
    // pixel detail.
    pixmap.setDevicePixelRatio(pixelRatio);
    m_pictures.insert(key, pixmap);
    return pixmap;
}

}  // namespace kro::client
