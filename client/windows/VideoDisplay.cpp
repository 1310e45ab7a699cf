/*
 * Shows the latest picture given to showPicture on a black background, scaled to fit while keeping
 * its aspect ratio and centred. In FollowsPictures mode the minimum size and size hint follow each
 * new picture's size. In Fixed mode the widget stays at the size it was built with. clear drops
 * the picture, so only black is painted.
 */
#include "client/windows/VideoDisplay.h"

#include <QPainter>

namespace kro::client {

VideoDisplay::VideoDisplay(QSize pictureSize, Size size, QWidget* parent)
    : QWidget(parent), m_pictureSize(pictureSize), m_size(size) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumSize(pictureSize);  // never narrower than the picture it shows
    if (size == Size::Fixed) setFixedSize(pictureSize);
}

void VideoDisplay::showPicture(const QImage& picture) {
    m_picture = picture;
    // Only a change of picture size triggers a relayout; a same-sized picture just repaints.
    if (m_size == Size::FollowsPictures && picture.size() != m_pictureSize) {
        m_pictureSize = picture.size();
        setMinimumSize(m_pictureSize);
        updateGeometry();
    }
    update();
}

void VideoDisplay::clear() {
    m_picture = QImage();
    update();
}

void VideoDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) return;
    // For example, a 320x240 picture in a 400x400 widget is drawn at 400x300, at offset (0, 50).
    const QSize drawn = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

}  // namespace kro::client
