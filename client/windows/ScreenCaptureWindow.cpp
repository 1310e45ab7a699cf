/*
 * Shows a frozen desktop image in a frameless, topmost dialog and lets the user cut a rectangle
 * out of it with two left clicks. Each mouse move updates either the crosshair or the free corner,
 * depending on m_selecting, and repaints. The first left click fixes the anchor and the second
 * goes to takeCorner, which copies that part in the image's device pixels and asks for
 * confirmation. A right click leaves selection mode, or rejects the dialog when no selection is in
 * progress.
 */
#include "client/windows/ScreenCaptureWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

#include "ui/Prompter.h"

namespace kro::client {

ScreenCaptureWindow::ScreenCaptureWindow(const QImage& desktop, Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_desktop(desktop),
      m_prompter(prompter),
      m_texts(QStringLiteral(":/lang/ClientCapScreenFrm.tsv")) {
    // Mouse tracking delivers moves without a pressed button, so the crosshair follows the pointer
    // before any click.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Logical size: an image of 3840x2160 pixels with ratio 2 gives a 1920x1080 window, until
    // showOverDesktop sets the geometry.
    resize(m_desktop.deviceIndependentSize().toSize());
}

void ScreenCaptureWindow::showOverDesktop() {
    // The virtual geometry spans all screens and replaces the size set in the constructor.
    setGeometry(QGuiApplication::primaryScreen()->virtualGeometry());
    show();
    raise();
    activateWindow();
}

void ScreenCaptureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_desktop);
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::NoBrush);
    // While selecting, the rectangle from the anchor to the pointer is drawn; otherwise the
    // crosshair is drawn, unless m_cross still holds -1 from construction or a right-click reset.
    if (m_selecting) {
        // normalized() keeps the rectangle drawable when the pointer lies left of or above the
        // anchor.
        painter.drawRect(QRect(m_anchor, m_corner).normalized());
    } else if (m_cross.x() >= 0) {
        painter.drawLine(m_cross.x(), 0, m_cross.x(), height());
        painter.drawLine(0, m_cross.y(), width(), m_cross.y());
    }
}

void ScreenCaptureWindow::mouseMoveEvent(QMouseEvent* event) {
    (m_selecting ? m_corner : m_cross) = event->position().toPoint();
    update();
}

void ScreenCaptureWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // A right click with no selection in progress ends the dialog as rejected.
        if (!m_selecting) return reject();
        m_selecting = false;
        // Hides the crosshair until the next mouse move.
        m_cross = QPoint(-1, -1);
        return update();
    }
    if (event->button() != Qt::LeftButton) return;
    if (!m_selecting) {
        m_selecting = true;
        // Both points start at the click, so the first paint shows an empty rectangle.
        m_anchor = m_corner = at;
        return update();
    }
    takeCorner(at);
}

// The second corner: the part between the two, in the picture's own pixels, once confirmed.
void ScreenCaptureWindow::takeCorner(QPoint at) {
    // From either corner to the other: as wide and high as the clicks lie apart.
    const QRect chosen(QPoint(std::min(m_anchor.x(), at.x()), std::min(m_anchor.y(), at.y())),
                       QSize(std::abs(at.x() - m_anchor.x()), std::abs(at.y() - m_anchor.y())));
    if (chosen.isEmpty()) return;  // a line or a point is no picture
    const qreal ratio = m_desktop.devicePixelRatio();
    // Logical to device pixels: with ratio 2, a selection at (10,20) of 100x50 copies (20,40) of
    // 200x100.
    const QRect pixels(chosen.topLeft() * ratio, chosen.size() * ratio);
    m_selection = m_desktop.copy(pixels);
    // With ratio 1, the copy reports its pixel size as its size.
    m_selection.setDevicePixelRatio(1);
    // Answering no rejects, although m_selection is already filled.
    m_prompter.question(this, m_texts(QStringLiteral("s_send"))) ? accept() : reject();
}

}  // namespace kro::client
